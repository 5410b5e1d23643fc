// Text: TextOutA and the system font.
//
// The platform's Japanese system font has a 16-pixel character cell; a
// single-byte character (ASCII, half-width katakana) advances 8 pixels and a
// double-byte one 16. Glyphs come from a Japanese outline font that
// fontconfig finds (IPAGothic where it is installed, opened from its
// package's file without fontconfig where that is there), rendered monochrome by
// FreeType at 16 pixels to the em, so every pixel is either the text colour
// or the background. The face is loaded once and each glyph rendered once.
// Where no font can be loaded the text still takes its place: the background
// box is drawn with no glyphs in it.
#include "gdi_internal.h"
#include "growth.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <iconv.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

namespace gdi {
namespace {

constexpr uint32_t kDefaultChar = 0x30FB;  // KATAKANA MIDDLE DOT

// ---- Code page 932 ------------------------------------------------------------

bool g_iconvTried = false;
iconv_t g_iconv = reinterpret_cast<iconv_t>(-1);
// Decoded characters: one byte, or 0x10000 | lead << 8 | trail.
std::unordered_map<uint32_t, uint32_t> g_decoded;

// One character's bytes to a code point through glibc's CP932 table.
bool Convert932(const char* bytes, size_t n, uint32_t* codePoint) {
    if (!g_iconvTried) {
        g_iconvTried = true;
        g_iconv = iconv_open("UTF-32LE", "CP932");
    }
    if (g_iconv == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(g_iconv, nullptr, nullptr, nullptr, nullptr);
    char in[2];
    memcpy(in, bytes, n);
    unsigned char out[8];
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = n, outLeft = sizeof out;
    if (iconv(g_iconv, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        inLeft != 0 || sizeof out - outLeft != 4)
        return false;
    *codePoint = static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 |
                 static_cast<uint32_t>(out[2]) << 16 | static_cast<uint32_t>(out[3]) << 24;
    return true;
}

// ---- The face -------------------------------------------------------------------

bool g_fontTried = false;
FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
// Rows from the cell's top to the baseline. OpenFile works it out from the
// face's ascent and descent; 14 is what the preferred face, IPAGothic, gives
// (ascender 1802 and descender 246 of 2048 units: 16 * 1802 / 2048 = 14.08),
// and stays for a face that reports no usable ascent or descent.
int g_baseline = 14;

// The file fontconfig picks for `pattern`; with `family` set, only a match of
// that family counts.
bool MatchFont(FcConfig* config, const char* pattern, const char* family, FcChar8** file,
               int* index) {
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!pat) return false;
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    FcPatternDestroy(pat);
    if (!match) return false;
    FcChar8* matchedFamily = nullptr;
    FcChar8* path = nullptr;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
    if (ok && family)
        ok = FcPatternGetString(match, FC_FAMILY, 0, &matchedFamily) == FcResultMatch &&
             strcasecmp(reinterpret_cast<const char*>(matchedFamily), family) == 0;
    if (ok) {
        *file = FcStrCopy(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    }
    FcPatternDestroy(match);
    return ok && *file;
}

// The preferred family's file as its Debian package installs it (the
// package's dependency): opened directly, it spares the first frame
// fontconfig's start, which reads every configuration file and cache.
const char kPreferredFile[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char kPreferredFamily[] = "IPAGothic";

std::string g_fontFile;

// Opens face `index` of `file` at the cell's size; with `family` set, only a
// face of that family counts.
bool OpenFile(const char* file, int index, const char* family) {
    FT_Face face = nullptr;
    if (FT_New_Face(g_library, file, index, &face) != 0) return false;
    bool ok = !family || (face->family_name && strcasecmp(face->family_name, family) == 0);
    if (!ok || FT_Set_Pixel_Sizes(face, 0, kCellHeight) != 0) {
        FT_Done_Face(face);
        return false;
    }
    g_face = face;
    g_fontFile = file;
    // The cell holds ascent over descent in the face's proportions.
    long ascent = face->ascender, descent = -static_cast<long>(face->descender);
    if (ascent > 0 && descent >= 0)
        g_baseline =
            static_cast<int>((kCellHeight * ascent + (ascent + descent) / 2) / (ascent + descent));
    g_baseline = std::min(std::max(g_baseline, 1), kCellHeight);
    return true;
}

bool OpenFace(FcConfig* config, const char* pattern, const char* family) {
    FcChar8* file = nullptr;
    int index = 0;
    if (!MatchFont(config, pattern, family, &file, &index)) return false;
    bool ok = OpenFile(reinterpret_cast<const char*>(file), index, nullptr);
    FcStrFree(file);
    return ok;
}

FT_Face Face() {
    if (g_fontTried) return g_face;
    g_fontTried = true;
    if (FT_Init_FreeType(&g_library) != 0) return nullptr;
    if (OpenFile(kPreferredFile, 0, kPreferredFamily)) return g_face;
    // A configuration of our own, dropped once the face is open: matching
    // through the library's default one leaves memory behind that only
    // FcFini would free, and the face needs nothing of fontconfig later.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return nullptr;
    // The preferred family by name; then whatever fontconfig offers for
    // Japanese; then whatever it offers at all.
    if (!OpenFace(config, "IPAGothic", "IPAGothic") && !OpenFace(config, ":lang=ja", nullptr))
        OpenFace(config, "", nullptr);
    FcConfigDestroy(config);
    return g_face;
}

struct Glyph {
    int left;  // from the pen position to the bitmap's first column
    int top;   // from the baseline up to the bitmap's first row
    int width;
    int rows;
    std::vector<unsigned char> on;  // width * rows, 1 where the glyph paints
};

std::unordered_map<uint32_t, Glyph> g_glyphs;

// Copies FreeType's bitmap, one bit a pixel (or, for an embedded grey
// strike, a threshold at half coverage) into one byte a pixel.
void TakeBitmap(const FT_Bitmap& bm, Glyph* g) {
    g->width = static_cast<int>(bm.width);
    g->rows = static_cast<int>(bm.rows);
    g->on.assign(static_cast<size_t>(g->width) * g->rows, 0);
    for (int y = 0; y < g->rows; ++y) {
        const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        for (int x = 0; x < g->width; ++x) {
            bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                          : row[x] >= 128;
            g->on[static_cast<size_t>(y) * g->width + x] = on ? 1 : 0;
        }
    }
}

// The glyph for a code point, rendered on first use; null where the face has
// none (the character then shows as its background only).
const Glyph* GlyphFor(uint32_t codePoint) {
    auto found = g_glyphs.find(codePoint);
    if (found != g_glyphs.end()) return found->second.rows ? &found->second : nullptr;
    Glyph& g = g_glyphs[codePoint];
    g = Glyph{0, 0, 0, 0, {}};
    FT_Face face = Face();
    if (!face) return nullptr;
    FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_TARGET_MONO) != 0) return nullptr;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return nullptr;
    if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO &&
        slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
        return nullptr;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    TakeBitmap(slot->bitmap, &g);
    return g.rows ? &g : nullptr;
}

struct TextTarget {
    uint32_t* pixels;
    int stride;
    RECT clip;  // the text box within the buffer
};

// Paints a glyph's pixels with the pen at (penX, baselineY), inside the clip.
void PaintGlyph(const TextTarget& t, const Glyph& g, int64_t penX, int64_t baselineY,
                uint32_t color) {
    int64_t gx0 = penX + g.left, gy0 = baselineY - g.top;
    for (int y = 0; y < g.rows; ++y) {
        int64_t py = gy0 + y;
        if (py < t.clip.top || py >= t.clip.bottom) continue;
        uint32_t* row = t.pixels + static_cast<size_t>(py) * t.stride;
        for (int x = 0; x < g.width; ++x) {
            int64_t px = gx0 + x;
            if (px >= t.clip.left && px < t.clip.right &&
                g.on[static_cast<size_t>(y) * g.width + x])
                row[px] = color;
        }
    }
}

}  // namespace

int DecodeChar932(const char* bytes, int count, uint32_t* codePoint) {
    if (!bytes || count <= 0) return 0;
    unsigned char b = static_cast<unsigned char>(bytes[0]);
    int n = IsLeadByte932(b) && count >= 2 ? 2 : 1;
    // The answers are kept: the clock converts the same few characters at
    // every frame, and each conversion is two calls into iconv.
    uint32_t key = n == 1 ? b : 0x10000u | b << 8 | static_cast<unsigned char>(bytes[1]);
    auto known = g_decoded.find(key);
    if (known != g_decoded.end()) {
        *codePoint = known->second;
        return n;
    }
    if (!Convert932(bytes, static_cast<size_t>(n), codePoint)) {
        // Without the table, ASCII still decodes as itself.
        *codePoint =
            (n == 1 && b < 0x80 && g_iconv == reinterpret_cast<iconv_t>(-1)) ? b : kDefaultChar;
    }
    // A cache: where it cannot grow, the character is converted again next time.
    const uint32_t decoded = *codePoint;
    layer::Try([key, decoded] { g_decoded.emplace(key, decoded); });
    return n;
}

int TextWidth932(const char* bytes, int count) {
    int width = 0;
    for (int i = 0; bytes && i < count;) {
        bool full = IsLeadByte932(static_cast<unsigned char>(bytes[i])) && i + 1 < count;
        width += full ? kFullAdvance : kHalfAdvance;
        i += full ? 2 : 1;
    }
    return width;
}

const char* FontFile() {
    Face();
    return g_fontFile.c_str();
}

}  // namespace gdi

namespace layer {

int DrawText932(uint32_t* pixels, int stride, int bufWidth, int bufHeight, int x, int y,
                const char* bytes, int count, uint32_t color, uint32_t background, int* height) {
    if (height) *height = gdi::kCellHeight;
    if (!bytes || count <= 0) return 0;
    int width = gdi::TextWidth932(bytes, count);
    if (!pixels) return width;
    // The opaque box is the text extent: the sum of the advances by the cell
    // height, with (x, y) its top-left corner; nothing outside it is touched.
    gdi::TextTarget t = {pixels, stride, {}};
    RECT buffer = {0, 0, bufWidth, bufHeight};
    if (!gdi::ClipBox(x, y, static_cast<int64_t>(x) + width,
                      static_cast<int64_t>(y) + gdi::kCellHeight, buffer, &t.clip))
        return width;
    for (int row = t.clip.top; row < t.clip.bottom; ++row)
        std::fill(pixels + static_cast<size_t>(row) * stride + t.clip.left,
                  pixels + static_cast<size_t>(row) * stride + t.clip.right, background);
    gdi::Face();  // sets the baseline
    int64_t penX = x;
    int64_t baselineY = static_cast<int64_t>(y) + gdi::g_baseline;
    for (int i = 0; i < count;) {
        uint32_t codePoint = 0;
        int n = gdi::DecodeChar932(bytes + i, count - i, &codePoint);
        const gdi::Glyph* g = gdi::GlyphFor(codePoint);
        if (g) gdi::PaintGlyph(t, *g, penX, baselineY, color);
        penX += n == 2 ? gdi::kFullAdvance : gdi::kHalfAdvance;
        i += n;
    }
    return width;
}

}  // namespace layer

BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
    layer::RecordText("TextOutA", lpString, lpString && c > 0 ? c : 0, layer::H(hdc), x, y,
                      layer::H(lpString), c);
    gdi::Surface s;
    if (!lpString || c < 0 || !gdi::GetSurface(hdc, &s)) return FALSE;
    const gdi::Dc& dc = gdi::FindDc(hdc)->dc;
    uint32_t color = gdi::ToPixel(dc.textColor), background = gdi::ToPixel(dc.bkColor);
    if (c == 0) return TRUE;
    if (!s.window) {
        if (s.tiles) {
            // The glyphs lie inside the opaque box: its rows are what changed.
            RECT box;
            int64_t right = static_cast<int64_t>(x) + gdi::TextWidth932(lpString, c);
            bool inside =
                gdi::ClipBox(x, y, right, static_cast<int64_t>(y) + gdi::kCellHeight, s.clip, &box);
            // The previous frame's text here, its pixels still there (the
            // clock's date): not drawn again.
            if (s.bitmap && inside &&
                gdi::RepeatText(s.bitmap, box, x, y, lpString, c, color, background))
                return TRUE;
            if (!inside) return TRUE;
            // Composed apart over the clipped box, then written row by row;
            // with no memory for that, the call fails and draws nothing.
            const int w = box.right - box.left, h = box.bottom - box.top;
            std::vector<uint32_t> scratch;
            if (!layer::Resize(&scratch, static_cast<size_t>(w) * h)) return FALSE;
            if (s.bitmap) gdi::PrepareDirectWrite(s.bitmap, box);
            layer::DrawText932(scratch.data(), w, w, h, x - box.left, y - box.top, lpString, c,
                               color, background, nullptr);
            for (int row = 0; row < h; ++row)
                s.tiles->WriteRun(box.left, box.top + row, w,
                                  scratch.data() + static_cast<size_t>(row) * w);
            if (s.bitmap) gdi::NoteText(s.bitmap, box, x, y, lpString, c, color, background);
        }
        return TRUE;
    }
    // On a window the text and its box are opaque, so they are composed
    // apart and the part inside the clip rectangle is sent.
    int width = gdi::TextWidth932(lpString, c);
    RECT box;
    if (!gdi::ClipBox(x, y, static_cast<int64_t>(x) + width,
                      static_cast<int64_t>(y) + gdi::kCellHeight, s.clip, &box))
        return TRUE;
    std::vector<uint32_t> scratch(static_cast<size_t>(width) * gdi::kCellHeight);
    layer::DrawText932(scratch.data(), width, width, gdi::kCellHeight, 0, 0, lpString, c, color,
                       background, nullptr);
    gdi::PresentOther(s.windowId, box,
                      scratch.data() + static_cast<size_t>(box.top - y) * width + (box.left - x),
                      width);
    return TRUE;
}
