/*
 * Builds the PDF in memory with libharu. Fonts are read into buffers and registered straight in
 * the library's font list; Shape then picks a font for each character, and DrawGlyphs writes the
 * result in runs of one font. LoadFonts comes before shaping and Save comes last, since the
 * library reads the font buffers again while saving. The first failure is kept as the document's
 * error, and the later steps check for it and do nothing.
 */
#include "report/pdf_document.h"

// The document's memory manager and font list: hpdf.h loads fonts only from files named by narrow
// paths, so the fonts are read here and handed over from memory as libharu's own loader does it.
#include <hpdf_doc.h>
#include <hpdf_fontdef.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "report/composite_glyphs.h"
#include "report/path_text.h"
#include "report/utf8.h"

namespace report {

// The library's stream holds a plain pointer to this struct, so it lives behind a unique_ptr:
// moving that into fonts_ leaves the address unchanged.
struct LoadedFont {
    std::vector<unsigned char> bytes;
    std::size_t position = 0;  // where libharu reads next
    std::string name;          // the file, for messages
    // Owned by the library's document once it is in the font list, not by this struct.
    HPDF_FontDef def = nullptr;
    HPDF_Font font = nullptr;  // made for the first text drawn in it: a font never drawn is not embedded
    HPDF_UINT16 lastCode = 0;  // the highest character its map reaches
    HPDF_UINT16 glyphCount = 0;
    std::size_t sameAs = 0;  // another font of the document with the same name, which stands for it
    bool alias = false;
};

namespace {

// Font files are read whole; the largest Chinese fonts of Windows are about 30 MB. libharu
// addresses a font with signed 32-bit offsets.
constexpr std::uintmax_t kLargestFont = std::uintmax_t{256} * 1024 * 1024;
constexpr std::size_t kLongestInfo = 200;  // code points of a document property
constexpr char32_t kLastBasic = 0xFFFF;    // libharu draws characters of the basic plane only

// Called by the library for each error it raises. Later errors are often mere consequences, so
// just the first is kept, through the pointer handed to HPDF_New.
void HPDF_STDCALL KeepFirstError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
    auto* first = static_cast<std::pair<HPDF_STATUS, HPDF_STATUS>*>(user);
    if (first->first == HPDF_OK) {
        *first = {error, detail};
    }
}

// The texts are clauses without a capital or full stop, because the callers put them in the middle
// of a sentence.
std::string LibraryErrorText(HPDF_STATUS error, HPDF_STATUS detail) {
    switch (error) {
        case HPDF_FAILD_TO_ALLOC_MEM:
            return "there was not enough memory";
        case HPDF_TTF_CANNOT_EMBEDDING_FONT:
            return "the font's licence does not allow embedding it";
        case HPDF_TTF_MISSING_TABLE:
            return "it lacks a table of a TrueType font (a font with CFF outlines cannot be embedded)";
        case HPDF_TTF_INVALID_CMAP:
        case HPDF_TTF_INVALID_FOMAT:
        case HPDF_INVALID_TTC_FILE:
            return "it is not a TrueType font that can be read";
        case HPDF_INVALID_TTC_INDEX:
            return "the font collection has no such face";
        default:
            break;
    }
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "libharu error 0x%04X (detail %u)", static_cast<unsigned>(error),
                  static_cast<unsigned>(detail));
    return text.data();
}

// libharu reads an embedded font again when it saves, through these, from the bytes read here.
HPDF_STATUS ReadFont(HPDF_Stream stream, HPDF_BYTE* out, HPDF_UINT* size) {
    auto* font = static_cast<LoadedFont*>(stream->attr);
    // Taking the smaller of the two keeps the unsigned subtraction from wrapping round.
    const std::size_t available = font->bytes.size() - std::min(font->position, font->bytes.size());
    const std::size_t count = std::min<std::size_t>(*size, available);
    if (count > 0) {
        std::memcpy(out, font->bytes.data() + font->position, count);
    }
    // With 10 bytes left and 16 asked for, 10 are copied, 6 are zeroed, the size becomes 10 and
    // the end of the stream is reported. The zeros keep the library from parsing leftover memory.
    std::memset(out + count, 0, *size - count);
    font->position += count;
    if (count < *size) {
        *size = static_cast<HPDF_UINT>(count);
        return HPDF_STREAM_EOF;
    }
    return HPDF_OK;
}

HPDF_STATUS SeekFont(HPDF_Stream stream, HPDF_INT offset, HPDF_WhenceMode mode) {
    auto* font = static_cast<LoadedFont*>(stream->attr);
    const auto size = static_cast<long long>(font->bytes.size());
    long long base = 0;
    if (mode == HPDF_SEEK_CUR) {
        base = static_cast<long long>(font->position);
    } else if (mode == HPDF_SEEK_END) {
        base = size;
    }
    // Computed in 64 bits, so a wild offset cannot overflow before the range check. A refused seek
    // leaves the position as it was, and seeking exactly to the end is allowed.
    const long long target = base + offset;
    if (target < 0 || target > size) {
        return HPDF_STREAM_EOF;  // a table said to lie outside the file: the font is damaged
    }
    font->position = static_cast<std::size_t>(target);
    return HPDF_OK;
}

HPDF_INT32 TellFont(HPDF_Stream stream) {
    // The narrowing holds because ReadFontFile refuses files above 256 MB, and SeekFont and
    // ReadFont keep the position within the file.
    return static_cast<HPDF_INT32>(static_cast<LoadedFont*>(stream->attr)->position);
}

HPDF_UINT32 FontSize(HPDF_Stream stream) {
    return static_cast<HPDF_UINT32>(static_cast<LoadedFont*>(stream->attr)->bytes.size());
}

// The file's bytes, or why not.
std::string ReadFontFile(const std::filesystem::path& path, std::vector<unsigned char>& bytes) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) {
        return error.message();
    }
    // Tested before the buffer is made, so an oversized file costs no memory.
    if (size > kLargestFont) {
        return "at " + std::to_string(size) + " bytes it is too large for a font";
    }
    // Cleared so that a leftover error from an earlier call is not reported as the reason. A
    // stream need not set errno, hence the general text as well.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return errno != 0 ? std::generic_category().message(errno) : "it cannot be opened";
    }
    bytes.resize(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches a file that became shorter after its size was taken, as well as a failed read.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        return "it could not be read whole";
    }
    return {};
}

// Compared as unsigned bytes, since char may be signed. A file shorter than the tag does not
// match.
bool StartsWith(const std::vector<unsigned char>& bytes, std::string_view tag) {
    return bytes.size() >= tag.size() && std::equal(tag.begin(), tag.end(), bytes.begin(), [](char a, unsigned char b) {
               return static_cast<unsigned char>(a) == b;
           });
}

}  // namespace

PdfDocument::PdfDocument() {
    // The library keeps the address of firstError_, so this object has to stay where it is while
    // pdf_ lives.
    pdf_ = HPDF_New(KeepFirstError, &firstError_);
    if (pdf_ == nullptr) {
        Fail("The PDF could not be started: there was not enough memory.");
        return;
    }
    HPDF_SetCompressionMode(pdf_, HPDF_COMP_ALL);
    // Makes the UTF-8 encoder known to the library. Without it, neither the next call nor UseFont
    // could ask for "UTF-8" by name.
    HPDF_UseUTFEncodings(pdf_);
    HPDF_SetCurrentEncoder(pdf_, "UTF-8");
}

// The library is freed here in the body, before the members are destroyed, so the font buffers its
// streams point to still exist at that moment.
PdfDocument::~PdfDocument() {
    if (pdf_ != nullptr) {
        HPDF_Free(pdf_);
    }
}

// A reason given to Fail comes first because it says what was being done. Next is the first error
// the handler saw, then the library's current one; with none of them the text is empty.
std::string PdfDocument::Error() const {
    if (!error_.empty()) {
        return error_;
    }
    HPDF_STATUS error = firstError_.first;
    HPDF_STATUS detail = firstError_.second;
    if (error == HPDF_OK && pdf_ != nullptr) {
        error = HPDF_GetError(pdf_);
        detail = HPDF_GetErrorDetail(pdf_);
    }
    return error == HPDF_OK ? std::string() : "The PDF could not be made: " + LibraryErrorText(error, detail) + ".";
}

void PdfDocument::Fail(std::string reason) {
    // Later reasons are dropped: they tend to follow from the first.
    if (error_.empty()) {
        error_ = std::move(reason);
    }
}

bool PdfDocument::LoadFonts(const Fonts& fonts) {
    if (Failed()) {
        return false;
    }
    // The fallback is just remembered here. Choose loads it at the first character that needs it,
    // so most of the cost of a large font is spared when DejaVu has everything.
    fallbackPath_ = fonts.fallback;
    fallbackFace_ = fonts.fallbackFace;
    return Load(kRegular, fonts.regular, 0) && Load(kBold, fonts.bold, 0);
}

// Reads the file, checks its signature, lets the library parse it, checks its character map and
// registers it. The slot in fonts_ is filled only on success, so GlyphIn finds nothing in a font
// that failed. A failure also fails the document, for the fallback too.
bool PdfDocument::Load(std::size_t index, const std::filesystem::path& path, unsigned face) {
    auto font = std::make_unique<LoadedFont>();
    font->name = PathText(path);
    if (path.empty()) {
        Fail("No font file was given for the certificate.");
        return false;
    }
    if (const std::string reason = ReadFontFile(path, font->bytes); !reason.empty()) {
        Fail("The font " + font->name + " could not be read: " + reason + ".");
        return false;
    }
    const bool collection = StartsWith(font->bytes, "ttcf");
    // The length is given because the tag begins with a zero byte: taken as a plain C string it
    // would be empty and match every file.
    if (!collection && !StartsWith(font->bytes, std::string_view("\0\1\0\0", 4)) && !StartsWith(font->bytes, "true")) {
        Fail("The font " + font->name + " cannot be used: " +
             (StartsWith(font->bytes, "OTTO") ? "it has CFF outlines, and only a TrueType font can be embedded"
                                              : "it is not a TrueType font") +
             ".");
        return false;
    }
    // The stream belongs to the font definition from here on, also when loading fails.
    HPDF_Stream stream = HPDF_CallbackReader_New(pdf_->mmgr, ReadFont, SeekFont, TellFont, FontSize, font.get());
    HPDF_FontDef def = nullptr;
    if (stream != nullptr) {
        // The face number matters only for a collection; a single font ignores it.
        def = collection ? HPDF_TTFontDef_Load2(pdf_->mmgr, stream, face, HPDF_TRUE)
                         : HPDF_TTFontDef_Load(pdf_->mmgr, stream, HPDF_TRUE);
    }
    if (def == nullptr) {
        const HPDF_STATUS error = HPDF_GetError(pdf_);
        Fail("The font " + font->name + " cannot be used: " +
             (error == HPDF_OK ? "it is not a TrueType font that can be read"
                               : LibraryErrorText(error, HPDF_GetErrorDetail(pdf_))) +
             ".");
        return false;
    }
    const auto* tt = static_cast<HPDF_TTFontDefAttr>(def->attr);
    // GlyphIn relies on a format 4 map, which covers the 16-bit characters. Fewer than one segment
    // would make the index below wrap round.
    if (tt->cmap.format != 4 || tt->cmap.seg_count_x2 < 2 || tt->cmap.end_count == nullptr) {
        HPDF_FontDef_Free(def);
        Fail("The font " + font->name + " cannot be used: it has no Unicode map of its characters.");
        return false;
    }
    // The field holds twice the number of segments: 10 means 5 segments, so the last index is 4.
    // Segments are sorted by their end, so the last one has the highest.
    font->lastCode = tt->cmap.end_count[tt->cmap.seg_count_x2 / 2 - 1];
    font->glyphCount = tt->num_glyphs;

    if (HPDF_FontDef existing = HPDF_Doc_FindFontDef(pdf_, def->base_font); existing != nullptr) {
        // The same font given twice: the one loaded first stands for both.
        HPDF_FontDef_Free(def);
        font->def = existing;
        // Finds the slot that already holds this definition, so that UseFont can draw through that
        // slot's font.
        for (std::size_t other = 0; other < fonts_.size(); ++other) {
            if (fonts_[other] && fonts_[other]->def == existing) {
                font->alias = true;
                font->sameAs = other;
            }
        }
        fonts_[index] = std::move(font);
        return true;
    }
    // From here the list owns the definition and frees it with the document; it is freed by hand
    // only when adding fails.
    if (HPDF_List_Add(pdf_->fontdef_list, def) != HPDF_OK) {
        HPDF_FontDef_Free(def);
        TakeLibraryError("reading the font " + font->name);
        return false;
    }
    // The subset's tag in its name (HPDFAA+DejaVuSans), counted on as libharu's own loader does.
    if (pdf_->ttfont_tag[0] == 0) {
        std::memcpy(pdf_->ttfont_tag, "HPDFAA", sizeof pdf_->ttfont_tag);
    } else {
        // Counts like an odometer from the last letter: HPDFAA becomes HPDFAB, and HPDFAZ becomes
        // HPDFBA because the Z turns back to A and carries on to the left.
        for (int i = 5; i >= 0; --i) {
            pdf_->ttfont_tag[i] = static_cast<HPDF_BYTE>(pdf_->ttfont_tag[i] + 1);
            if (pdf_->ttfont_tag[i] <= 'Z') {
                break;
            }
            pdf_->ttfont_tag[i] = 'A';
        }
    }
    HPDF_TTFontDef_SetTagName(def, reinterpret_cast<char*>(pdf_->ttfont_tag));
    font->def = def;
    fonts_[index] = std::move(font);
    return true;
}

std::optional<Glyph> PdfDocument::GlyphIn(std::size_t index, char32_t codePoint) const {
    const LoadedFont* font = fonts_[index].get();
    // lastCode has 16 bits, so this test also ensures that the cast below loses nothing.
    if (font == nullptr || codePoint > font->lastCode) {
        return std::nullopt;
    }
    const HPDF_UINT16 gid = HPDF_TTFontDef_GetGlyphid(font->def, static_cast<HPDF_UINT16>(codePoint));
    // Glyph 0 is what a TrueType font shows for a character it lacks, so it counts as not found.
    if (gid == 0 || gid >= font->glyphCount) {
        return std::nullopt;
    }
    const HPDF_INT16 advance = HPDF_TTFontDef_GetGidWidth(font->def, gid);
    // A negative width would turn into a huge one in the unsigned advance, so it becomes 0.
    return Glyph{codePoint, static_cast<std::uint8_t>(index), static_cast<std::uint16_t>(std::max<int>(advance, 0))};
}

// Tries the font of the weight, then regular, then the fallback, and at last a replacement, so a
// glyph always comes back. The answer is remembered for each weight, which spares repeated
// lookups.
Glyph PdfDocument::Choose(char32_t codePoint, Weight weight) {
    std::map<char32_t, Glyph>& chosen = chosen_[weight == Weight::Bold ? 1 : 0];
    if (const auto it = chosen.find(codePoint); it != chosen.end()) {
        return it->second;
    }
    const std::size_t own = weight == Weight::Bold ? kBold : kRegular;
    std::optional<Glyph> glyph;
    // Characters beyond the basic plane and control characters skip the fonts and go straight to
    // the replacement.
    if (codePoint <= kLastBasic && !IsControlOrInvalid(codePoint)) {
        glyph = GlyphIn(own, codePoint);
        if (!glyph) {
            glyph = GlyphIn(kRegular, codePoint);
        }
        if (!glyph && !fallbackPath_.empty()) {
            if (!fallbackTried_) {
                // Set before loading, so a fallback that cannot be used is read once and not again
                // for each character.
                fallbackTried_ = true;
                Load(kFallback, fallbackPath_, fallbackFace_);
            }
            glyph = GlyphIn(kFallback, codePoint);
        }
    }
    if (!glyph) {
        missing_.insert(codePoint);
        // The glyph carries the replacement's own code point, so DrawGlyphs writes that and not
        // the character that was asked for.
        glyph = GlyphIn(own, REPLACEMENT_CHARACTER);
        if (!glyph) {
            glyph = GlyphIn(kRegular, REPLACEMENT_CHARACTER);
        }
        if (!glyph) {
            glyph = GlyphIn(kRegular, U'?');
        }
        if (!glyph) {
            constexpr std::uint16_t kHalfEm = 500;
            // The last resort has no measured width, so half the font size is assumed.
            glyph = Glyph{U'?', static_cast<std::uint8_t>(kRegular), kHalfEm};
        }
    }
    // Stored under the character asked for: U+1F600 leads to the replacement glyph at once the
    // next time.
    chosen.emplace(codePoint, *glyph);
    return *glyph;
}

GlyphLine PdfDocument::Shape(std::u32string_view text, Weight weight) {
    GlyphLine glyphs;
    glyphs.reserve(text.size());
    for (const char32_t c : text) {
        // A line end gets no width and no font lookup. It stays in the text as a signal for
        // WrapGlyphs, and DrawGlyphs skips it.
        glyphs.push_back(c == U'\n' ? Glyph{U'\n', 0, 0} : Choose(c, weight));
    }
    return glyphs;
}

HPDF_Font PdfDocument::UseFont(std::size_t index) {
    LoadedFont* font = fonts_[index].get();
    if (font != nullptr && font->alias) {
        font = fonts_[font->sameAs].get();
    }
    if (font == nullptr) {
        return nullptr;
    }
    if (font->font == nullptr) {
        // The library finds the font by the name of its definition, which Load put in the list.
        font->font = HPDF_GetFont(pdf_, font->def->base_font, "UTF-8");
        if (font->font == nullptr) {
            TakeLibraryError("using the font " + font->name);
        }
    }
    return font->font;
}

// Turns the library's error into the document's. The handler's first error is preferred, since the
// library's current one may be a later consequence.
void PdfDocument::TakeLibraryError(std::string_view doing) {
    HPDF_STATUS error = firstError_.first;
    HPDF_STATUS detail = firstError_.second;
    if (error == HPDF_OK) {
        error = HPDF_GetError(pdf_);
        detail = HPDF_GetErrorDetail(pdf_);
    }
    Fail("The PDF could not be made while " + std::string(doing) + ": " + LibraryErrorText(error, detail) + ".");
}

void PdfDocument::SetInfo(HPDF_InfoType type, std::u32string_view text) {
    if (Failed()) {
        return;
    }
    std::u32string clean = NormalizeForDrawing(text, true);
    for (char32_t& c : clean) {
        if (c > kLastBasic || IsControlOrInvalid(c)) {
            c = REPLACEMENT_CHARACTER;
        }
    }
    // Cut by code points before encoding, so no UTF-8 sequence is split.
    clean.resize(std::min(clean.size(), kLongestInfo));
    HPDF_SetInfoAttr(pdf_, type, EncodeUtf8(clean).c_str());
}

HPDF_Page PdfDocument::AddPage() {
    if (Failed()) {
        return nullptr;
    }
    HPDF_Page page = HPDF_AddPage(pdf_);
    if (page == nullptr) {
        TakeLibraryError("adding a page");
        return nullptr;
    }
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    return page;
}

// Draws on one baseline from x to the right. Neighbouring glyphs in the same font go out as one
// string; a change of font starts a new one.
void PdfDocument::DrawGlyphs(HPDF_Page page, double x, double baseline, double size, std::span<const Glyph> glyphs) {
    if (Failed() || page == nullptr || glyphs.empty()) {
        return;
    }
    HPDF_Page_BeginText(page);
    for (std::size_t i = 0; i < glyphs.size();) {
        if (glyphs[i].codePoint == U'\n') {
            ++i;
            continue;
        }
        const std::uint8_t index = glyphs[i].font;
        std::string run;
        std::uint64_t units = 0;
        for (; i < glyphs.size() && glyphs[i].font == index && glyphs[i].codePoint != U'\n'; ++i) {
            AppendUtf8(run, glyphs[i].codePoint);
            units += glyphs[i].advance;
        }
        HPDF_Font font = UseFont(index);
        if (font == nullptr) {
            // Leaves the loop instead of returning, so that the text block is still closed below.
            break;
        }
        HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
        HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(baseline), run.c_str());
        // The next run starts where the advances say this one ends: 2500 units at size 10 move x
        // by 25 points. These are the same widths the wrapping used, so drawn lines match measured
        // ones.
        x += static_cast<double>(units) * size / 1000.0;
    }
    HPDF_Page_EndText(page);
}

void PdfDocument::DrawLine(HPDF_Page page, double x1, double y1, double x2, double y2, double width, double gray) {
    if (Failed() || page == nullptr) {
        return;
    }
    HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(width));
    // Width and gray stay set on the page, so each drawing call sets its own.
    HPDF_Page_SetGrayStroke(page, static_cast<HPDF_REAL>(gray));
    HPDF_Page_MoveTo(page, static_cast<HPDF_REAL>(x1), static_cast<HPDF_REAL>(y1));
    HPDF_Page_LineTo(page, static_cast<HPDF_REAL>(x2), static_cast<HPDF_REAL>(y2));
    HPDF_Page_Stroke(page);
}

void PdfDocument::StrokeRectangle(HPDF_Page page, double x, double y, double w, double h, double width, double gray) {
    if (Failed() || page == nullptr) {
        return;
    }
    HPDF_Page_SetLineWidth(page, static_cast<HPDF_REAL>(width));
    HPDF_Page_SetGrayStroke(page, static_cast<HPDF_REAL>(gray));
    // x and y are the lower left corner, as PDF counts upward from the foot of the page.
    HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), static_cast<HPDF_REAL>(w),
                        static_cast<HPDF_REAL>(h));
    HPDF_Page_Stroke(page);
}

void PdfDocument::FillRectangle(HPDF_Page page, double x, double y, double w, double h, double gray) {
    if (Failed() || page == nullptr) {
        return;
    }
    HPDF_Page_SetGrayFill(page, static_cast<HPDF_REAL>(gray));
    HPDF_Page_Rectangle(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), static_cast<HPDF_REAL>(w),
                        static_cast<HPDF_REAL>(h));
    HPDF_Page_Fill(page);
    // Back to black, because text is filled with this same colour.
    HPDF_Page_SetGrayFill(page, 0);
}

// Returns the finished file's bytes, or an empty string with the reason in Error().
std::string PdfDocument::Save() {
    if (Failed()) {
        return {};
    }
    for (const std::unique_ptr<LoadedFont>& font : fonts_) {
        // Fonts never drawn are skipped, and an alias has no font of its own. This runs before
        // saving because that is when the library writes out the fonts.
        if (font && !font->alias && font->font != nullptr) {
            MarkCompositeParts(font->font, font->bytes);
        }
    }
    if (HPDF_SaveToStream(pdf_) != HPDF_OK) {
        TakeLibraryError("saving it");
        return {};
    }
    std::string bytes(HPDF_GetStreamSize(pdf_), '\0');
    // Goes back to the start of the saved stream before it is read.
    HPDF_ResetStream(pdf_);
    std::size_t done = 0;
    while (done < bytes.size()) {
        auto count = static_cast<HPDF_UINT32>(bytes.size() - done);
        // count goes in as the number of bytes wanted and comes out as the number read.
        const HPDF_STATUS status = HPDF_ReadFromStream(pdf_, reinterpret_cast<HPDF_BYTE*>(bytes.data() + done), &count);
        // Added before the status is looked at, because the last bytes may arrive together with
        // the end of the stream.
        done += count;
        if (status == HPDF_STREAM_EOF || count == 0) {
            break;
        }
        if (status != HPDF_OK) {
            TakeLibraryError("reading it from memory");
            return {};
        }
    }
    // A short copy counts as a failure even when no call reported one, so a truncated PDF is not
    // handed out.
    if (done != bytes.size() || Failed()) {
        Fail(Failed() ? Error() : "The PDF could not be read back from memory whole.");
        return {};
    }
    return bytes;
}

}  // namespace report
