// FourCC codes of the QuickTime atoms, held as signed 32-bit integers whose
// most significant byte is the first character ("moov" is 0x6D6F6F76).
#pragma once

#include <string>

namespace mov {

// Packs four characters with the first as the most significant byte; for example, "moov" gives
// 0x6D6F6F76. Each character passes through unsigned char so a byte above 0x7F does not
// sign-extend. The final cast to int makes codes whose first byte is 0x80 or more negative. The
// array size 5 admits only a four-character literal plus its terminator.
constexpr int fourcc(const char (&s)[5]) {
    return static_cast<int>((unsigned(static_cast<unsigned char>(s[0])) << 24) |
                            (unsigned(static_cast<unsigned char>(s[1])) << 16) |
                            (unsigned(static_cast<unsigned char>(s[2])) << 8) |
                            unsigned(static_cast<unsigned char>(s[3])));
}

// Printable form for logs and the probe: bytes outside printable ASCII as \xHH.
std::string fourcc_text(int id);

namespace atom_id {
// The id of the top-level parent of the atom tree; MDATAtom::create compares against it.
constexpr int root = fourcc("root");
// file level
constexpr int ftyp = fourcc("ftyp");
constexpr int moov = fourcc("moov");
constexpr int mdat = fourcc("mdat");
constexpr int free_ = fourcc("free");
constexpr int skip = fourcc("skip");
constexpr int wide = fourcc("wide");
// movie structure
constexpr int mvhd = fourcc("mvhd");
constexpr int prfl = fourcc("prfl");
constexpr int trak = fourcc("trak");
constexpr int tkhd = fourcc("tkhd");
constexpr int tref = fourcc("tref");
constexpr int edts = fourcc("edts");
constexpr int elst = fourcc("elst");
constexpr int mdia = fourcc("mdia");
constexpr int tapt = fourcc("tapt");
constexpr int mdhd = fourcc("mdhd");
constexpr int hdlr = fourcc("hdlr");
constexpr int minf = fourcc("minf");
constexpr int dinf = fourcc("dinf");
constexpr int dref = fourcc("dref");
constexpr int alis = fourcc("alis");
constexpr int gmhd = fourcc("gmhd");
constexpr int gmin = fourcc("gmin");
constexpr int tcmi = fourcc("tcmi");
constexpr int vmhd = fourcc("vmhd");
constexpr int smhd = fourcc("smhd");
constexpr int udta = fourcc("udta");
// sample table
constexpr int stbl = fourcc("stbl");
constexpr int stsd = fourcc("stsd");
constexpr int stts = fourcc("stts");
constexpr int stsc = fourcc("stsc");
constexpr int stsz = fourcc("stsz");
constexpr int stco = fourcc("stco");
constexpr int co64 = fourcc("co64");
// sample entries and their children
constexpr int tmcd = fourcc("tmcd");
constexpr int name = fourcc("name");
constexpr int c708 = fourcc("c708");
constexpr int c608 = fourcc("c608");
constexpr int colr = fourcc("colr");
constexpr int clap = fourcc("clap");
constexpr int fiel = fourcc("fiel");
constexpr int gama = fourcc("gama");
constexpr int clli = fourcc("clli");
constexpr int mdcv = fourcc("mdcv");
constexpr int pasp = fourcc("pasp");
// The DNx vendor atoms. ACLR and APRG share the DNXValueAtom layout, whose version tag is itself
// the FourCC "0001".
constexpr int ADHR = fourcc("ADHR");
constexpr int ACLR = fourcc("ACLR");
constexpr int APRG = fourcc("APRG");
constexpr int wave = fourcc("wave");
constexpr int frma = fourcc("frma");
constexpr int enda = fourcc("enda");
constexpr int in24 = fourcc("in24");
constexpr int sowt = fourcc("sowt");
constexpr int twos = fourcc("twos");
constexpr int lpcm = fourcc("lpcm");
// The trailing space is part of the code, keeping it at four characters.
constexpr int raw = fourcc("raw ");
constexpr int fl32 = fourcc("fl32");
constexpr int fl64 = fourcc("fl64");
constexpr int in32 = fourcc("in32");
// handler values
constexpr int mhlr = fourcc("mhlr");
// mhlr and dhlr are handler component types. vide, soun and clcp, like tmcd, appear as subtypes,
// as in HDLRAtom's default pairing of mhlr with tmcd.
constexpr int dhlr = fourcc("dhlr");
constexpr int vide = fourcc("vide");
constexpr int soun = fourcc("soun");
constexpr int clcp = fourcc("clcp");
constexpr int appl = fourcc("appl");
constexpr int nclc = fourcc("nclc");
// brands
constexpr int qt__ = fourcc("qt  ");
}  // namespace atom_id

}  // namespace mov
