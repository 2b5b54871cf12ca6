// probe meta FILE KEY=VALUE...: sets values through the metadata editor's
// model as its page does, applies them (jobs included, waited for) and
// prints each key as a freshly opened model reads it back.
#include "probe.h"

#include "meta_model.h"
#include "meta_values.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <cstdlib>
#include <sstream>

namespace {

// Splits text on commas into exactly count values, each a plain decimal from 0 to 0xFFFFFFFF: with
// count 3, "1,2,3" passes, while "1,,3", "-1,2,3" or "1,2" fails.
bool numbers(const std::string& text, size_t count, std::vector<long long>& out) {
    out.clear();
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        char* end = nullptr;
        const long long v = std::strtoll(part.c_str(), &end, 10);
        // strtoll must consume the whole part, so a part such as "7x" is refused.
        if (part.empty() || *end != 0 || v < 0 || v > 0xFFFFFFFFll) return false;
        out.push_back(v);
    }
    return out.size() == count;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string colour(uint32_t units) { return color_int_to_str(units); }
std::string luma(uint32_t units) { return luma_int_to_str(units); }
// v starts at 0, and that 0 is what comes back if the conversion leaves it untouched.
uint32_t units_of_colour(const QString& text) {
    uint32_t v = 0;
    str_to_color_int(text.toStdString(), &v);
    return v;
}
uint32_t units_of_luma(const QString& text) {
    uint32_t v = 0;
    str_to_luma_int(text.toStdString(), &v);
    return v;
}

// Integral values print bare and others as a fraction: 1920/1 gives "1920", 3/2 gives "3/2", and a
// zero denominator gives "n/0".
std::string fraction(int num, int den) {
    if (den != 0 && num % den == 0) return std::to_string(num / den);
    return std::to_string(num) + "/" + std::to_string(den);
}

// Comma-joins the values with no trailing separator: {1,2,3} gives "1,2,3".
std::string join(std::initializer_list<long long> values) {
    std::string s;
    for (long long v : values) s += (s.empty() ? "" : ",") + std::to_string(v);
    return s;
}

std::string optional_index(bool valid, int value) { return valid ? std::to_string(value) : "-"; }

// The value of one key as the model shows it.
std::string read_back(const MetaModel& m, const std::string& key) {
    if (key == "nclc")
        return m.have_nclc() ? join({ui_to_primaries(m.nclc_primaries()), ui_to_transfer(m.nclc_transfer()),
                                     ui_to_matrix(m.nclc_matrix())})
                             : "-";
    if (key == "gama") return m.have_gama() ? m.gamma().toStdString() : "-";
    if (key == "fiel") return m.have_fiel() ? std::to_string(m.fiel()) : "-";
    if (key == "pasp") return m.have_pasp() ? join({m.pasp_horizontal(), m.pasp_vertical()}) : "-";
    if (key == "clap")
        return m.have_clap() ? fraction(m.clap_width_num(), m.clap_width_den()) + "," +
                                   fraction(m.clap_height_num(), m.clap_height_den()) + "," +
                                   fraction(m.clap_hor_offset_num(), m.clap_hor_offset_den()) + "," +
                                   fraction(m.clap_vert_offset_num(), m.clap_vert_offset_den())
                             : "-";
    if (key == "clli") return m.have_clli() ? join({m.cll(), m.fall()}) : "-";
    if (key == "mdcv")
        return m.have_mdcv() ? join({units_of_colour(m.green_x()), units_of_colour(m.green_y()),
                                     units_of_colour(m.blue_x()), units_of_colour(m.blue_y()),
                                     units_of_colour(m.red_x()), units_of_colour(m.red_y()),
                                     units_of_colour(m.wp_x()), units_of_colour(m.wp_y()), units_of_luma(m.max_luma()),
                                     units_of_luma(m.min_luma())})
                             : "-";
    if (key == "prores")
        return m.is_prores() ? join({ui_to_primaries(m.prores_primaries()), ui_to_transfer(m.prores_transfer()),
                                     ui_to_matrix(m.prores_matrix())})
                             : "-";
    if (key == "tc") return m.have_tc() ? m.timecode().toStdString() : "-";
    if (key == "reel") return m.have_reel() ? m.reel_name().toUtf8().toStdString() : "-";
    // A field of -1 reads back as "-"; any other value prints as unsigned.
    auto field = [](int v) { return v == -1 ? std::string("-") : std::to_string(unsigned(v)); };
    if (key == "mxf.depth") return field(m.mxf_depth());
    if (key == "mxf.black") return field(m.mxf_black_ref());
    if (key == "mxf.white") return field(m.mxf_white_ref());
    if (key == "mxf.range") return optional_index(m.mxf_range_valid(), m.mxf_range());
    if (key == "mxf.primaries") return optional_index(m.mxf_primaries_valid(), m.mxf_primaries());
    if (key == "mxf.transfer") return optional_index(m.mxf_transfer_valid(), m.mxf_transfer());
    if (key == "mxf.matrix") return optional_index(m.mxf_equation_valid(), m.mxf_equation());
    if (key == "mxf.display")
        return m.have_mxf_md() ? join({units_of_colour(m.mxf_green_x()), units_of_colour(m.mxf_green_y()),
                                       units_of_colour(m.mxf_blue_x()), units_of_colour(m.mxf_blue_y()),
                                       units_of_colour(m.mxf_red_x()), units_of_colour(m.mxf_red_y())})
                               : "-";
    if (key == "mxf.white_point")
        return m.have_mxf_wp() ? join({units_of_colour(m.mxf_wp_x()), units_of_colour(m.mxf_wp_y())}) : "-";
    // Always two comma-joined parts, each "-" when that side is missing, for example "-,50".
    if (key == "mxf.luma")
        return std::string(m.have_mxf_luma_max() ? std::to_string(units_of_luma(m.mxf_max_luma())) : "-") + "," +
               (m.have_mxf_luma_min() ? std::to_string(units_of_luma(m.mxf_min_luma())) : "-");
    return "?";
}

// The keys accepted on the command line; read_back and Run::set each have a branch for every one.
const char* const kKeys[] = {"nclc", "gama", "fiel", "pasp", "clap", "clli", "mdcv", "prores", "tc", "reel",
                             "mxf.depth", "mxf.black", "mxf.white", "mxf.range", "mxf.primaries", "mxf.transfer",
                             "mxf.matrix", "mxf.display", "mxf.white_point", "mxf.luma"};

bool known(const std::string& key) {
    for (const char* k : kKeys)
        if (key == k) return true;
    return false;
}

// Carries the edit across calls to set: the flags record which apply step probe_meta must run, and
// problem holds the text printed when set returns false.
struct Run {
    QCoreApplication& app;
    MetaModel& m;
    bool file_data = false, frame_data = false, tc_data = false;
    std::string problem;  // a value the probe itself cannot pass on

    void wait() {
        QElapsedTimer t;
        t.start();
        // Pumps events until neither the frame job nor the timecode job is in progress, giving up
        // after 600000 ms, then processes once more so that events posted at the end are
        // delivered.
        while ((m.in_progress() || m.tc_in_progress()) && t.elapsed() < 600000)
            app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        app.processEvents();
    }

    bool codes(const std::string& value, std::vector<long long>& v) {
        // A failed number parse leaves problem empty, so the caller prints the raw value instead.
        if (!numbers(value, 3, v)) return false;
        if (!primaries_listed(uint32_t(v[0])) || !transfer_listed(uint32_t(v[1])) || !matrix_listed(uint32_t(v[2]))) {
            problem = "a colour code that has no entry in the page's lists: " + value;
            return false;
        }
        return true;
    }

    // False with `problem` set for a value of the wrong form.
    bool set(const std::string& key, const std::string& value) {
        // A value of "-" asks for the item to be removed.
        const bool remove = value == "-";
        std::vector<long long> v;
        const bool mxf = key.compare(0, 4, "mxf.") == 0;
        // Keys prefixed mxf. need an MXF file; every other key except prores needs a MOV file, and
        // prores is checked on its own below.
        if ((mxf && !m.is_mxf()) || (!mxf && key != "prores" && !m.is_mov())) {
            problem = key + " does not apply to this file";
            return false;
        }
        if (mxf && remove) {
            problem = key + ": MXF descriptor items cannot be removed";
            return false;
        }
        if (key == "prores") {
            if (remove || !m.is_prores() || !codes(value, v)) {
                // Any message set by codes is kept; only otherwise is the generic one used.
                if (problem.empty()) problem = "prores needs a ProRes file and three colour codes";
                return false;
            }
            m.set_prores_primaries(primaries_to_ui(uint32_t(v[0])));
            m.set_prores_transfer(transfer_to_ui(uint32_t(v[1])));
            m.set_prores_matrix(matrix_to_ui(uint32_t(v[2])));
            // prores goes through apply_frame_data rather than the file write.
            frame_data = true;
            return true;
        }
        if (key == "tc" || key == "reel") {
            if (key == "tc" && remove) {
                problem = "a timecode track cannot be removed";
                return false;
            }
            tc_data = true;
            // Removing a reel takes it out only when one exists.
            if (remove) {
                if (m.have_reel()) m.remove_reel();
                tc_data = false;
                return true;
            }
            // The track a timecode needs is saved at once: the text is
            // checked first, at the rate the new track will count in.
            if (key == "tc" && !m.have_tc() && !m.validator().exactMatch(qs(value))) {
                problem = "a timecode HH:MM:SS:FF at " + m.timebase().toStdString() + " frames per second is expected";
                return false;
            }
            if (!m.have_tc()) m.add_timecode();
            // When the model refuses to add the track, true is still returned; the caller's error
            // check after each set reports the refusal.
            if (!m.have_tc()) return true;
            if (key == "tc") {
                m.set_tc(qs(value));
                return true;
            }
            // A reel name is set only once a timecode track exists, adding the reel when missing.
            if (!m.have_reel()) m.add_reel();
            if (m.have_reel()) m.set_reel_name(QString::fromUtf8(value.c_str()));
            return true;
        }
        // Every key from here on is written through apply_file_data.
        file_data = true;
        if (key == "mxf.depth" || key == "mxf.black" || key == "mxf.white" || key == "mxf.range" ||
            key == "mxf.primaries" || key == "mxf.transfer" || key == "mxf.matrix") {
            // Each of these takes exactly one number; the converted value is passed to the model's
            // setter as an int.
            if (!numbers(value, 1, v)) return false;
            const int n = int(v[0]);
            if (key == "mxf.depth") m.set_mxf_depth(n);
            else if (key == "mxf.black") m.set_mxf_black_ref(n);
            else if (key == "mxf.white") m.set_mxf_white_ref(n);
            else if (key == "mxf.range") {
                // The range is made valid first so that update_range applies.
                if (!m.mxf_range_valid()) m.fix_mxf_range();
                m.update_range(n);
            } else if (key == "mxf.primaries" || key == "mxf.transfer" || key == "mxf.matrix") {
                // Each key has its own index bound: 11 entries for primaries, 14 for transfer and
                // 8 for matrix.
                const int entries = key == "mxf.primaries" ? 11 : key == "mxf.transfer" ? 14 : 8;
                if (n >= entries) {
                    problem = key + ": an index below " + std::to_string(entries) + " is expected";
                    return false;
                }
                if (key == "mxf.primaries") m.update_primaries(n);
                else if (key == "mxf.transfer") m.update_transfer(n);
                else m.update_equation(n);
            }
            return true;
        }
        if (key == "mxf.display") {
            if (!numbers(value, 6, v)) return false;
            // The display record is added before its six coordinates are set, in the order green,
            // blue, red, x before y; each number goes in as the model's colour text.
            m.add_mxf_md();
            m.set_mxf_green_x(qs(colour(uint32_t(v[0])))), m.set_mxf_green_y(qs(colour(uint32_t(v[1]))));
            m.set_mxf_blue_x(qs(colour(uint32_t(v[2])))), m.set_mxf_blue_y(qs(colour(uint32_t(v[3]))));
            m.set_mxf_red_x(qs(colour(uint32_t(v[4])))), m.set_mxf_red_y(qs(colour(uint32_t(v[5]))));
            return true;
        }
        if (key == "mxf.white_point") {
            if (!numbers(value, 2, v)) return false;
            // The white point is added, then set from x and y converted to colour text.
            m.add_mxf_wp();
            m.set_mxf_wp_x(qs(colour(uint32_t(v[0])))), m.set_mxf_wp_y(qs(colour(uint32_t(v[1]))));
            return true;
        }
        if (key == "mxf.luma") {
            if (!numbers(value, 2, v)) return false;
            // Maximum luminance comes first, then minimum, both as luma text.
            m.add_mxf_luma();
            m.set_mxf_max_luma(qs(luma(uint32_t(v[0])))), m.set_mxf_min_luma(qs(luma(uint32_t(v[1]))));
            return true;
        }
        // QuickTime atoms: removed, or added when missing and then set.
        struct Atom {
            const char* key;
            bool (MetaModel::*have)() const;
            void (MetaModel::*add)();
            void (MetaModel::*remove)();
        };
        // Pointers to members let one loop check, add and remove any of these seven atoms.
        static const Atom atoms[] = {
            {"nclc", &MetaModel::have_nclc, &MetaModel::add_nclc, &MetaModel::remove_nclc},
            {"gama", &MetaModel::have_gama, &MetaModel::add_gama, &MetaModel::remove_gama},
            {"fiel", &MetaModel::have_fiel, &MetaModel::add_fiel, &MetaModel::remove_fiel},
            {"pasp", &MetaModel::have_pasp, &MetaModel::add_pasp, &MetaModel::remove_pasp},
            {"clap", &MetaModel::have_clap, &MetaModel::add_clap, &MetaModel::remove_clap},
            {"clli", &MetaModel::have_clli, &MetaModel::add_clli, &MetaModel::remove_clli},
            {"mdcv", &MetaModel::have_mdcv, &MetaModel::add_mdcv, &MetaModel::remove_mdcv},
        };
        for (const Atom& a : atoms) {
            if (key != a.key) continue;
            // Numbers each atom takes: nclc 3, clap 4, mdcv 10, pasp and clli 2, fiel 1.
            const size_t count = key == "nclc" ? 3 : key == "clap" ? 4 : key == "mdcv" ? 10 : key == "pasp" || key == "clli" ? 2 : 1;
            // Values are parsed before anything changes; gama is passed on as text, and nclc codes
            // must be in the page's lists.
            if (!remove && key != "gama" && !(key == "nclc" ? codes(value, v) : numbers(value, count, v))) return false;
            if (remove) {
                if ((m.*a.have)()) (m.*a.remove)();
                return true;
            }
            // A missing atom is added first so its fields exist to be set.
            if (!(m.*a.have)()) (m.*a.add)();
            if (!(m.*a.have)()) return true;  // refused: the model says why
            if (key == "nclc") {
                m.set_nclc_primaries(primaries_to_ui(uint32_t(v[0])));
                m.set_nclc_transfer(transfer_to_ui(uint32_t(v[1])));
                m.set_nclc_matrix(matrix_to_ui(uint32_t(v[2])));
            } else if (key == "gama") {
                m.set_gamma(qs(value));
            } else if (key == "fiel") {
                // fiel accepts only values 0 to 4.
                if (v[0] > 4) return false;
                m.set_fiel(int(v[0]));
            } else if (key == "pasp") {
                m.set_pasp_horizontal(int(v[0])), m.set_pasp_vertical(int(v[1]));
            } else if (key == "clap") {
                // Each clap part is a whole number with denominator 1, so clap=1920,1080,0,0 reads
                // back unchanged through fraction.
                m.set_clap_width_num(int(v[0])), m.set_clap_width_den(1);
                m.set_clap_height_num(int(v[1])), m.set_clap_height_den(1);
                m.set_clap_hor_offset_num(int(v[2])), m.set_clap_hor_offset_den(1);
                m.set_clap_vert_offset_num(int(v[3])), m.set_clap_vert_offset_den(1);
            } else if (key == "clli") {
                m.set_cll(int(v[0])), m.set_fall(int(v[1]));
            } else if (key == "mdcv") {
                m.set_green_x(qs(colour(uint32_t(v[0])))), m.set_green_y(qs(colour(uint32_t(v[1]))));
                m.set_blue_x(qs(colour(uint32_t(v[2])))), m.set_blue_y(qs(colour(uint32_t(v[3]))));
                m.set_red_x(qs(colour(uint32_t(v[4])))), m.set_red_y(qs(colour(uint32_t(v[5]))));
                m.set_wp_x(qs(colour(uint32_t(v[6])))), m.set_wp_y(qs(colour(uint32_t(v[7]))));
                // The ten mdcv values go in the order green, blue, red and white point as x,y
                // pairs, then maximum and minimum luminance.
                m.set_max_luma(qs(luma(uint32_t(v[8])))), m.set_min_luma(qs(luma(uint32_t(v[9]))));
            }
            return true;
        }
        // Reached only by a key without a branch here; problem stays empty, so the raw value is
        // printed.
        return false;
    }
};

int refused(const MetaModel& m) {
    // The model's error text goes to standard output, and the exit code is 1.
    std::printf("%s\n", m.error().toUtf8().constData());
    return 1;
}

int probe_meta(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::printf("usage: probe meta FILE [move=yes|no] KEY=VALUE...\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> keys;
    bool allow_move = false;
    // Each argument after FILE must be KEY=VALUE with a listed key or move; keys keep their order
    // and may repeat, and each repeat is set and read back in turn.
    for (size_t i = 1; i < args.size(); ++i) {
        const size_t eq = args[i].find('=');
        const std::string key = args[i].substr(0, eq);
        if (eq == std::string::npos || (!known(key) && key != "move")) {
            std::printf("Unknown key: %s\n", args[i].c_str());
            return 2;
        }
        // Only move=yes allows moving headers, and the last move= wins.
        if (key == "move") allow_move = args[i].substr(eq + 1) == "yes";
        else keys.emplace_back(key, args[i].substr(eq + 1));
    }
    int argc = 1;
    char name[] = "probe";
    char* argv[] = {name, nullptr};
    // argc and argv stay in scope for as long as app exists, which QCoreApplication needs.
    QCoreApplication app(argc, argv);
    MetaModel model;
    if (!model.open(qs(args[0]))) return refused(model);
    // Set before any value, so every edit is made with this permission.
    model.set_allow_move_headers(allow_move);
    Run run{app, model, false, false, false, std::string()};
    for (const auto& kv : keys) {
        if (!run.set(kv.first, kv.second)) {
            std::printf("Invalid value for %s: %s\n", kv.first.c_str(),
                        run.problem.empty() ? kv.second.c_str() : run.problem.c_str());
            return 2;
        }
        // A model error after any one key stops the run before anything is applied.
        if (!model.error().isEmpty()) return refused(model);
    }
    // Nothing is written when a timecode will be refused.
    if (run.tc_data && !model.timecode_valid()) {
        // Called only so that the model records why the timecode is refused; refused then prints
        // that reason.
        model.apply_tc_data();
        return refused(model);
    }
    // File data is written first, then the frame job runs and is waited for, then the timecode
    // job; an error at any stage skips the later ones.
    if (run.file_data) model.apply_file_data();
    if (!model.error().isEmpty()) return refused(model);
    if (run.frame_data) {
        model.apply_frame_data();
        run.wait();
        if (!model.error().isEmpty()) return refused(model);
    }
    if (run.tc_data) {
        model.apply_tc_data();
        run.wait();
        if (!model.error().isEmpty()) return refused(model);
    }
    // A newly opened model reads what was saved rather than the edited model's own state.
    MetaModel fresh;
    if (!fresh.open(qs(args[0]))) return refused(fresh);
    for (const auto& kv : keys) std::printf("%s=%s\n", kv.first.c_str(), read_back(fresh, kv.first).c_str());
    return 0;
}

ProbeCommand meta_reg("meta", "FILE [move=yes|no] KEY=VALUE...  (sets, applies and reads back through the metadata model)",
                      probe_meta);

}  // namespace
