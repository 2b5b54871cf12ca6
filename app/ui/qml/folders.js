.pragma library
// Where the file dialogs start: the folder of the file a page has open,
// else the last folder a file was opened from or a folder chosen in (kept
// for this run only, like every other interface setting).

var last = ""

// A file URL for a path or URL, each path segment escaped.
function to_url(path) {
    var s = String(path)
    if (s.indexOf("file://") === 0)
        return s
    if (s === "" || s[0] !== "/")
        return ""
    return "file://" + s.split("/").map(encodeURIComponent).join("/")
}

// The folder holding a file, as a URL; "" when there is none.
function folder_of(path) {
    var url = to_url(path)
    var slash = url.lastIndexOf("/")
    return slash > "file://".length ? url.substring(0, slash) : (slash === "file://".length ? "file:///" : "")
}

// A file was opened from its folder.
function used_file(path) {
    var f = folder_of(path)
    if (f !== "")
        last = f
}

// A folder was chosen.
function used_folder(path) {
    var f = to_url(path)
    if (f !== "")
        last = f
}

// The folder a dialog starts in, for a page whose open file is `path`.
function start_folder(path) {
    var f = path ? folder_of(path) : ""
    return f !== "" ? f : last
}
