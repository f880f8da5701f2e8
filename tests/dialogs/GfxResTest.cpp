/*
 * Tests the embedded PNG pictures and their lookup through wxGFXRES, with one table of expected
 * names, sizes and formats behind most of the tests. The format checks read header bytes straight
 * from the arrays and need no decoder, while the lookup checks compare addresses with the static
 * bitmaps of CGfxRes. Those bitmaps, the flag bGfxResInitiated and the toolkit's handler list are
 * process-wide, so what one test decodes or registers is still there for the next. One test clears
 * the flag and the handlers to make Init run again, and the death test looks up bad names in child
 * processes.
 */
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/image.h>
#include <wx/log.h>

#include "ui/CGfxRes.h"
#include "ui/GfxResData.h"

namespace {

// A row holds pointers to the length and to the static bitmap, not copies, so a test sees their
// values at the time it runs, after decoding has filled the bitmap.
struct Picture {
    const char* name;
    const unsigned char* bytes;
    const uint32_t* length;
    wxBitmap* shared;
    int width;
    int height;
    int colourType;  // PNG IHDR: 0 grey, 2 RGB, 3 palette, 6 RGBA
    bool interlaced;
    bool keyColour;  // a tRNS chunk
};

// Row order matters: TableOrderOfNamesAndBitmaps compares row i with BITMAPS_NAMES[i] and
// BITMAPS[i], so a new picture must take the same index in all three.
const Picture kPictures[] = {
    {"icodown", icodown_png, &icodown_png_len, &CGfxRes::Bitmap_ICODOWN, 20, 20, 2, true, true},
    {"icoup", icoup_png, &icoup_png_len, &CGfxRes::Bitmap_ICOUP, 21, 21, 2, true, true},
    {"keyboard3", keyboard3_png, &keyboard3_png_len, &CGfxRes::Bitmap_KEYBOARD3, 29, 25, 0, true, true},
    {"key_manager", key_manager_png, &key_manager_png_len, &CGfxRes::Bitmap_KEY_MANAGER, 48, 48, 3, true,
     true},
    {"logoff", logoff_png, &logoff_png_len, &CGfxRes::Bitmap_LOGOFF, 30, 30, 2, true, true},
    {"mac_error_small", mac_error_small_png, &mac_error_small_png_len, &CGfxRes::Bitmap_MAC_ERROR_SMALL, 50,
     50, 6, false, false},
    {"mac_info_small", mac_info_small_png, &mac_info_small_png_len, &CGfxRes::Bitmap_MAC_INFO_SMALL, 50, 50,
     6, false, false},
    {"mac_warning_small", mac_warning_small_png, &mac_warning_small_png_len, &CGfxRes::Bitmap_MAC_WARNING_SMALL,
     50, 50, 6, false, false},
};

// Needs four readable bytes at p. Each high byte is widened before its shift, because a byte of
// 0x80 or more shifted by 24 as an int would not fit. The bytes 00 00 00 30 (hex) give 48.
uint32_t BigEndian(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Walks the chunks from the end of the 8-byte PNG signature. A chunk is a 4-byte length, a 4-byte
// type, the data and a 4-byte CRC; the loop goes on only while a length and a type still fit in
// the array.
bool HasChunk(const unsigned char* png, uint32_t length, const std::string& type)
{
    for (uint32_t at = 8; at + 8 <= length;) {
        if (std::string(reinterpret_cast<const char*>(png) + at + 4, 4) == type)
            return true;
        // The 12 bytes are length, type and CRC. IHDR starts at 8 with 13 data bytes, so the next
        // chunk starts at 8 + 12 + 13 = 33.
        at += 12 + BigEndian(png + at);
    }
    return false;
}

TEST(GfxResTest, EmbeddedArraysAreTheImageFilesByteForByte)
{
    for (const Picture& p : kPictures) {
        // Binary mode keeps line-end translation away from the bytes. A file that cannot be opened
        // gives an empty vector, which shows up as a length mismatch.
        std::ifstream file(std::string(QOMET_IMAGES_DIR) + "/" + p.name + ".png", std::ios::binary);
        const std::vector<char> expected{std::istreambuf_iterator<char>(file), {}};
        // Has to stop the test on a mismatch, since the comparison below reads expected.size()
        // bytes from the array and would run past the end of a shorter one.
        ASSERT_EQ(*p.length, expected.size()) << p.name;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), reinterpret_cast<const char*>(p.bytes)))
            << p.name;
    }
}

TEST(GfxResTest, PicturesHaveTheirFormats)
{
    for (const Picture& p : kPictures) {
        // The IHDR data starts after the signature (8), the chunk length (4) and the chunk type
        // (4). Width is at offset 0 of it, height at 4, bit depth at 8, colour type at 9 and
        // interlacing at 12.
        const unsigned char* ihdr = p.bytes + 16;
        EXPECT_EQ(BigEndian(ihdr), uint32_t(p.width)) << p.name;
        EXPECT_EQ(BigEndian(ihdr + 4), uint32_t(p.height)) << p.name;
        EXPECT_EQ(ihdr[8], 8) << p.name;  // bit depth
        EXPECT_EQ(ihdr[9], p.colourType) << p.name;
        EXPECT_EQ(ihdr[12], p.interlaced ? 1 : 0) << p.name;
        // Colour type 6 carries alpha in its pixels, so those rows expect no tRNS chunk; the grey,
        // RGB and palette rows do.
        EXPECT_EQ(HasChunk(p.bytes, *p.length, "tRNS"), p.keyColour) << p.name;
    }
}

TEST(GfxResTest, FirstLookupDecodesAllOnce)
{
    const wxBitmap& first = wxGFXRES("icodown.png", 50);
    EXPECT_TRUE(bGfxResInitiated);
    // Bitmaps are reference counted, so the address of their data shows whether one was assigned
    // again: a new decoding would put other data behind the same wxBitmap object.
    std::vector<const wxObjectRefData*> decoded;
    for (const Picture& p : kPictures) {
        ASSERT_TRUE(p.shared->IsOk()) << p.name;
        EXPECT_EQ(p.shared->GetWidth(), p.width) << p.name;
        EXPECT_EQ(p.shared->GetHeight(), p.height) << p.name;
        decoded.push_back(p.shared->GetRefData());
    }
    // The lookup returns a reference to the static bitmap itself, not to a copy.
    EXPECT_EQ(&first, &CGfxRes::Bitmap_ICODOWN);
    wxGFXRES("logoff.png", 50);
    CGfxRes::Init();
    for (size_t i = 0; i < decoded.size(); ++i)
        EXPECT_EQ(kPictures[i].shared->GetRefData(), decoded[i]) << kPictures[i].name;
}

TEST(GfxResTest, TableOrderOfNamesAndBitmaps)
{
    // Checked first, because the loop indexes the two outside tables with this table's size.
    ASSERT_EQ(std::size(kPictures), size_t(kBitmapCount));
    for (size_t i = 0; i < std::size(kPictures); ++i) {
        EXPECT_STREQ(BITMAPS_NAMES[i], kPictures[i].name);
        EXPECT_EQ(BITMAPS[i], kPictures[i].shared);
    }
}

TEST(GfxResTest, MessageBoxPicturesHaveAlpha)
{
    for (const char* name : {"mac_error_small.png", "mac_info_small.png", "mac_warning_small.png"}) {
        const wxBitmap& picture = wxGFXRES(name, 50);
        EXPECT_EQ(picture.GetWidth(), 50) << name;
        EXPECT_TRUE(picture.ConvertToImage().HasAlpha()) << name;
    }
}

TEST(GfxResTest, NameIsReducedToItsStem)
{
    // Directories go, with either separator, then the last extension, and letter case is ignored:
    // "a/b\c/key_manager.png" becomes "key_manager". The extension is not compared, so
    // "keyboard3.bmp" finds the PNG picture.
    const struct {
        const char* name;
        const wxBitmap* found;
    } cases[] = {
        {"icodown.png", &CGfxRes::Bitmap_ICODOWN},
        {"IcoDown.PNG", &CGfxRes::Bitmap_ICODOWN},
        {"keyboard3.bmp", &CGfxRes::Bitmap_KEYBOARD3},
        {"/usr/share/x/keyboard3.png", &CGfxRes::Bitmap_KEYBOARD3},
        {"C:\\pictures\\logoff.png", &CGfxRes::Bitmap_LOGOFF},
        {"a/b\\c/key_manager.png", &CGfxRes::Bitmap_KEY_MANAGER},
        {"mac_error_small.png", &CGfxRes::Bitmap_MAC_ERROR_SMALL},
        {"Mac_Warning_Small.png", &CGfxRes::Bitmap_MAC_WARNING_SMALL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(&wxGFXRES(c.name, 50), c.found) << c.name;
}

// Collects what the toolkit logs while it is the active log target.
class LogCapture : public wxLog {
public:
    // SetActiveTarget returns the target it replaces. The destructor puts that one back, so nested
    // captures must end in reverse order.
    LogCapture() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LogCapture() override { wxLog::SetActiveTarget(previous_); }

    std::vector<wxString> lines;

protected:
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        lines.push_back(message);
    }

private:
    wxLog* previous_;
};

TEST(GfxResTest, InitAddsOnlyTheDecodersThatAreMissing)
{
    // The toolkit as the plug-in's application object leaves it: its own BMP
    // decoder and the four that the application registers itself.
    wxImage::CleanUpHandlers();
    wxImage::InitStandardHandlers();
    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);
    const wxBitmapType applications[] = {wxBITMAP_TYPE_XPM, wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_JPEG,
                                         wxBITMAP_TYPE_GIF};
    // Kept to show later that Init left these very objects in place and did not swap them for its
    // own.
    std::vector<const wxImageHandler*> registered;
    for (wxBitmapType type : applications)
        registered.push_back(wxImage::FindHandler(type));

    std::vector<wxString> logged;
    {
        LogCapture capture;
        // With the flag cleared, Init does its work again instead of returning early.
        bGfxResInitiated = false;
        CGfxRes::Init();
        // Flushing comes before the copy so that messages the log holds back are captured too.
        wxLog::FlushActive();
        logged = capture.lines;
    }
    EXPECT_TRUE(bGfxResInitiated);
    for (const wxString& line : logged)
        EXPECT_FALSE(line.Contains("duplicate")) << line;

    const wxBitmapType everyType[] = {
        wxBITMAP_TYPE_BMP, wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_TIFF, wxBITMAP_TYPE_GIF,
        wxBITMAP_TYPE_PNM, wxBITMAP_TYPE_PCX, wxBITMAP_TYPE_IFF,  wxBITMAP_TYPE_ICO,  wxBITMAP_TYPE_CUR,
        wxBITMAP_TYPE_ANI, wxBITMAP_TYPE_TGA, wxBITMAP_TYPE_XPM,
    };
    for (wxBitmapType type : everyType) {
        int count = 0;
        // Counts over the whole list, because FindHandler stops at the first match and would hide
        // a second handler of the same type.
        for (const wxObject* object : wxImage::GetHandlers())
            count += static_cast<const wxImageHandler*>(object)->GetType() == type ? 1 : 0;
        EXPECT_EQ(count, 1) << "bitmap type " << type;
    }
    EXPECT_EQ(wxImage::GetHandlers().GetCount(), std::size(everyType));
    for (size_t i = 0; i < registered.size(); ++i)
        EXPECT_EQ(wxImage::FindHandler(applications[i]), registered[i]) << "bitmap type " << applications[i];
    for (const Picture& p : kPictures)
        EXPECT_TRUE(p.shared->IsOk()) << p.name;
}

using GfxResDeathTest = testing::Test;

TEST_F(GfxResDeathTest, UnknownNamesEndTheProcess)
{
    // In this style the test program is started anew for the death statement, rather than forked
    // with the toolkit's threads half copied.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A name without a dot leaves an empty stem, as ".png" does, so the message ends right after
    // the colon. "icoup.x.y" loses only ".y" and is looked up as "icoup.x". Each message is a
    // regular expression searched for in the error output.
    const struct {
        const char* name;
        const char* message;
    } cases[] = {
        {"keyboard3", "wxGFXRES can't find resource:\n"},
        {".png", "wxGFXRES can't find resource:\n"},
        {"icoup.x.y", "wxGFXRES can't find resource:icoup.x\n"},
        {"nothing.png", "wxGFXRES can't find resource:nothing\n"},
    };
    for (const auto& c : cases)
        EXPECT_EXIT(wxGFXRES(c.name, 50), testing::ExitedWithCode(255), c.message) << c.name;
}

}  // namespace
