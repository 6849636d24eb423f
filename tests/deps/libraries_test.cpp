// The C libraries of the certificate, the record and the pictures, used as the program will use them,
// in both builds: zlib, libpng through its memory API, SQLite on a file with a non-ASCII name and
// bound values, and libharu writing PDFs with embedded TrueType fonts and UTF-8 text (Latin with
// "°C", and Chinese from a font collection) and a PNG picture. Everything goes through memory and our
// own file writes, because libpng's and libharu's file functions take narrow paths, which on Windows
// cannot name every folder. The PDFs are left in VELDRIN_DEPS_OUT for check_pdf.sh, which runs on
// the build machine in both builds.
#include <gtest/gtest.h>

#include <hpdf.h>
#include <png.h>
#include <sqlite3.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// libharu 2.3.0 leaves out the parts above glyph 32767 of composite glyphs; the certificate's fix-up.
#include "report/composite_glyphs.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A UTF-8 name as a path on every system (a plain char string would be read in the ANSI code page
// on Windows).
fs::path Utf8Path(std::string_view utf8) {
    std::u8string name(utf8.size(), u8'\0');
    std::memcpy(name.data(), utf8.data(), utf8.size());
    return fs::path(name);
}

fs::path OutDir() {
    fs::path dir = Utf8Path(VELDRIN_DEPS_OUT);
    fs::create_directories(dir);
    return dir;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path.string();
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- zlib --------------------------------------------------------------------------------------------

TEST(Zlib, ChecksumAndRoundTrip) {
    const std::string_view check = "123456789";
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(check.data()), static_cast<uInt>(check.size())), 0xCBF43926u)
        << "the CRC-32 check value";

    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += "2026-12-17T10:42:07.125+01:00,100." + std::to_string(i % 100) + "\n";
    }
    uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
    Bytes packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), Z_BEST_COMPRESSION),
              Z_OK);
    EXPECT_LT(packedSize, text.size() / 4) << "repetitive text packs well";
    std::string unpacked(text.size(), '\0');
    uLongf unpackedSize = static_cast<uLongf>(unpacked.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(unpacked.data()), &unpackedSize, packed.data(), packedSize), Z_OK);
    EXPECT_EQ(unpacked, text);
}

// --- libpng ------------------------------------------------------------------------------------------

constexpr unsigned kPictureWidth = 7;  // odd sizes: rows are not a multiple of anything
constexpr unsigned kPictureHeight = 5;

Bytes PictureRgba() {
    Bytes pixels;
    for (unsigned y = 0; y < kPictureHeight; ++y) {
        for (unsigned x = 0; x < kPictureWidth; ++x) {
            pixels.push_back(static_cast<unsigned char>(x * 36));
            pixels.push_back(static_cast<unsigned char>(y * 60));
            pixels.push_back(static_cast<unsigned char>(255 - x * y * 7));
            pixels.push_back(static_cast<unsigned char>(x == 0 ? 0 : 128 + y * 30));  // transparent left column
        }
    }
    return pixels;
}

Bytes EncodePng(const Bytes& rgba) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kPictureWidth;
    image.height = kPictureHeight;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (png_image_write_get_memory_size(image, size, 0, rgba.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    Bytes png(size);
    if (png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    png.resize(size);
    return png;
}

TEST(Png, WritesAFileAndReadsTheSamePixelsBack) {
    const Bytes rgba = PictureRgba();
    const fs::path file = OutDir() / "picture.png";
    WriteFile(file, EncodePng(rgba));
    const Bytes png = ReadFile(file);
    ASSERT_GT(png.size(), 8u);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&image, png.data(), png.size()), 0) << image.message;
    EXPECT_EQ(image.width, kPictureWidth);
    EXPECT_EQ(image.height, kPictureHeight);
    EXPECT_NE(image.format & PNG_FORMAT_FLAG_ALPHA, 0u) << "the alpha channel was kept";
    image.format = PNG_FORMAT_RGBA;
    Bytes decoded(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr), 0) << image.message;
    EXPECT_EQ(decoded, rgba);
}

// --- SQLite ------------------------------------------------------------------------------------------

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Db Open(const fs::path& file, int flags) {
    sqlite3* db = nullptr;
    const std::u8string name = file.u8string();
    const int result = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
    Db owner(db);
    EXPECT_EQ(result, SQLITE_OK) << sqlite3_errmsg(db);
    return result == SQLITE_OK ? std::move(owner) : Db();
}

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db) << ": " << sql;
    return Statement(statement);
}

TEST(Sqlite, WritesAFileAndReadsItBackThroughBoundValues) {
    EXPECT_NE(sqlite3_threadsafe(), 0) << "the store may be used from more than one thread";
    const fs::path file = OutDir() / Utf8Path("记录 °C.sqlite");
    fs::remove(file);
    const std::string job = "6f1c2a9e-8d3b-4c57-9a10-3e2f4b5c6d7e";
    const std::string tag = "TT-101 温度 °C";
    constexpr double kPv = 21.53;
    {
        Db db = Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(db);
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "PRAGMA foreign_keys = ON;"
                               "CREATE TABLE job (uuid TEXT PRIMARY KEY, tag TEXT NOT NULL);"
                               "CREATE TABLE point (job TEXT NOT NULL REFERENCES job (uuid), pv REAL NOT NULL);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(db.get());
        Statement addJob = Prepare(db.get(), "INSERT INTO job (uuid, tag) VALUES (?1, ?2)");
        ASSERT_TRUE(addJob);
        sqlite3_bind_text(addJob.get(), 1, job.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(addJob.get(), 2, tag.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(addJob.get()), SQLITE_DONE) << sqlite3_errmsg(db.get());

        Statement addPoint = Prepare(db.get(), "INSERT INTO point (job, pv) VALUES (?1, ?2)");
        ASSERT_TRUE(addPoint);
        sqlite3_bind_text(addPoint.get(), 1, job.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(addPoint.get(), 2, kPv);
        ASSERT_EQ(sqlite3_step(addPoint.get()), SQLITE_DONE) << sqlite3_errmsg(db.get());

        // A point of a job that does not exist is refused.
        sqlite3_reset(addPoint.get());
        sqlite3_bind_text(addPoint.get(), 1, "no such job", -1, SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(addPoint.get()), SQLITE_CONSTRAINT);
        EXPECT_EQ(sqlite3_extended_errcode(db.get()), SQLITE_CONSTRAINT_FOREIGNKEY);
    }
    Db db = Open(file, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(db);
    Statement find =
        Prepare(db.get(), "SELECT j.tag, p.pv FROM job j JOIN point p ON p.job = j.uuid WHERE j.uuid = ?1");
    ASSERT_TRUE(find);
    sqlite3_bind_text(find.get(), 1, job.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(find.get()), SQLITE_ROW) << sqlite3_errmsg(db.get());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(find.get(), 0))), tag);
    EXPECT_EQ(sqlite3_column_double(find.get(), 1), kPv);
    EXPECT_EQ(sqlite3_step(find.get()), SQLITE_DONE) << "one row";
}

// --- libharu -----------------------------------------------------------------------------------------

// libharu reports errors through this handler and returns an error status; the first one is kept.
struct HpdfErrors {
    HPDF_STATUS first = HPDF_OK;
    HPDF_STATUS detail = 0;
};
void HPDF_STDCALL KeepError(HPDF_STATUS error, HPDF_STATUS detail, void* user) {
    auto* errors = static_cast<HpdfErrors*>(user);
    if (errors->first == HPDF_OK) {
        errors->first = error;
        errors->detail = detail;
    }
}

struct FreeDoc {
    void operator()(HPDF_Doc pdf) const { HPDF_Free(pdf); }
};

struct Certificate {
    const char* name = nullptr;
    bool chinese = false;
    bool picture = false;
    const char* file = nullptr;
};

// A one-page certificate: Latin text in DejaVu Sans, optionally Chinese in WenQuanYi Micro Hei (the
// first face of its collection) and the PNG picture; both fonts embedded, text in UTF-8.
Bytes MakeCertificate(const Certificate& what) {
    HpdfErrors errors;
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, FreeDoc> pdf(HPDF_New(KeepError, &errors));
    if (!pdf) {
        ADD_FAILURE() << "HPDF_New";
        return {};
    }
    HPDF_SetCompressionMode(pdf.get(), HPDF_COMP_ALL);
    HPDF_UseUTFEncodings(pdf.get());
    HPDF_SetCurrentEncoder(pdf.get(), "UTF-8");
    const char* latinName = HPDF_LoadTTFontFromFile(pdf.get(), VELDRIN_FONT_LATIN, HPDF_TRUE);
    HPDF_Font latin = latinName != nullptr ? HPDF_GetFont(pdf.get(), latinName, "UTF-8") : nullptr;
    HPDF_Font cjk = nullptr;

    HPDF_Page page = HPDF_AddPage(pdf.get());
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, latin, 16);
    HPDF_Page_TextOut(page, 60, 760, "Kalibrierschein / Calibration certificate");
    HPDF_Page_SetFontAndSize(page, latin, 11);
    HPDF_Page_TextOut(page, 60, 730, "Pt100, 0 … 150 °C: reference 21.50 °C, reading 21.53 °C, error +0.03 K ± 0.05 K");
    if (what.chinese) {
        const char* cjkName = HPDF_LoadTTFontFromFile2(pdf.get(), VELDRIN_FONT_CJK, 0, HPDF_TRUE);
        cjk = cjkName != nullptr ? HPDF_GetFont(pdf.get(), cjkName, "UTF-8") : nullptr;
        HPDF_Page_SetFontAndSize(page, cjk, 14);
        HPDF_Page_TextOut(page, 60, 700, "温度变送器校准证书");
    }
    HPDF_Page_EndText(page);
    EXPECT_TRUE(latin != nullptr && report::MarkCompositeParts(latin, ReadFile(Utf8Path(VELDRIN_FONT_LATIN))));
    if (what.chinese) {
        EXPECT_TRUE(cjk != nullptr && report::MarkCompositeParts(cjk, ReadFile(Utf8Path(VELDRIN_FONT_CJK))));
    }
    if (what.picture) {
        const Bytes png = EncodePng(PictureRgba());
        HPDF_Image image = HPDF_LoadPngImageFromMem(pdf.get(), png.data(), static_cast<HPDF_UINT>(png.size()));
        HPDF_Page_DrawImage(page, image, 60, 600, kPictureWidth * 10, kPictureHeight * 10);
    }

    Bytes bytes;
    if (HPDF_SaveToStream(pdf.get()) == HPDF_OK) {
        bytes.resize(HPDF_GetStreamSize(pdf.get()));
        auto size = static_cast<HPDF_UINT32>(bytes.size());
        HPDF_ResetStream(pdf.get());
        const HPDF_STATUS read = HPDF_ReadFromStream(pdf.get(), bytes.data(), &size);
        if (read != HPDF_OK && read != HPDF_STREAM_EOF) {
            bytes.clear();
        }
        bytes.resize(size);
    }
    EXPECT_EQ(errors.first, static_cast<HPDF_STATUS>(HPDF_OK))
        << std::hex << "libharu error 0x" << errors.first << ", detail " << std::dec << errors.detail;
    return bytes;
}

class Hpdf : public testing::TestWithParam<Certificate> {};

TEST_P(Hpdf, WritesACertificateWithEmbeddedFonts) {
    const Bytes pdf = MakeCertificate(GetParam());
    ASSERT_GT(pdf.size(), 1000u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 5), "%PDF-");
    const std::string end(pdf.end() - 7, pdf.end());
    EXPECT_NE(end.find("%%EOF"), std::string::npos) << "the file is complete";
    WriteFile(OutDir() / GetParam().file, pdf);
}

INSTANTIATE_TEST_SUITE_P(Certificates, Hpdf,
                         testing::Values(Certificate{"Latin", false, false, "latin.pdf"},
                                         Certificate{"LatinChineseAndPicture", true, true, "unicode.pdf"}),
                         [](const testing::TestParamInfo<Certificate>& certificate) {
                             return std::string(certificate.param.name);
                         });

}  // namespace
