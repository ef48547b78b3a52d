/*
 * Checks a built Setup.dll by parsing the file, so its code is never run. The fixture reads the
 * DLL into a PeImage before each test, and the tests compare its headers, exports and resources
 * with fixed expectations. Export names, ordinals and texts are expected as ProductTexts() lists
 * them, and the actual texts are found by decoding the machine code of each export. Both icon
 * containers pass through IconImages, which turns them into maps that compare directly.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "productinfo/tests/PeImage.h"
#include "productinfo/tests/ProductTexts.h"

namespace {

constexpr uint16_t kMachineI386 = 0x14c;
constexpr uint16_t kImageFileDll = 0x2000;
constexpr uint16_t kIconType = 3;
constexpr uint16_t kRawDataType = 10;
constexpr uint16_t kIconGroupType = 14;
constexpr uint16_t kVersionType = 16;

// Edge lengths of the product icon's images; an icon directory writes 256 as 0.
constexpr std::array<unsigned, 8> kIconSizes{16, 24, 32, 48, 64, 96, 128, 256};

// Reads a little-endian value, so 78 56 34 12 gives 0x12345678. A read past the end throws from
// at() and fails the test; the casts before the shifts keep a high top byte out of the sign bit of
// int.
uint32_t Le32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16
        | uint32_t(b.at(at + 3)) << 24;
}

uint16_t Le16(const std::vector<uint8_t> &b, size_t at)
{
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}

unsigned IconEdge(uint8_t stored)
{
    return stored == 0 ? 256 : stored;
}

// Each export is "mov eax, offset text; ret": follow the address in the instruction to the text.
std::optional<std::string> TextReturnedBy(const PeImage &image, uint32_t rva)
{
    const std::vector<uint8_t> code = image.BytesAt(rva, 6);
    if (code[0] != 0xb8 || code[5] != 0xc3)
        return std::nullopt;
    const uint32_t address = Le32(code, 1);
    // The instruction holds an absolute address, but CStringAt takes one relative to the image
    // base: with base 0x10000000, 0x10002010 becomes 0x2010. An address below the base would wrap
    // around in the unsigned subtraction.
    if (address < image.ImageBase())
        return std::nullopt;
    return image.CStringAt(address - image.ImageBase());
}

class SetupDll : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the tests can dereference image
        // without checking it.
        if (std::strlen(ZEL_SETUP_DLL) == 0)
            GTEST_SKIP() << "Setup.dll was not built: the mingw-w64 cross compiler is missing";
        image.emplace(PeImage::Load(ZEL_SETUP_DLL));
    }

    std::optional<PeImage> image;
};

TEST_F(SetupDll, IsA32BitWindowsLibraryWithNothingToLoadOrRun)
{
    EXPECT_EQ(image->Machine(), kMachineI386);
    EXPECT_TRUE(image->Characteristics() & kImageFileDll);
    EXPECT_EQ(image->EntryPoint(), 0u);
    EXPECT_EQ(image->ImportedModules(), std::vector<std::string>{});
}

TEST_F(SetupDll, ExportsExactlyTheSevenNamesWithTheirOrdinals)
{
    EXPECT_EQ(image->ExportModuleName(), "Setup.dll");
    std::map<std::string, uint16_t> expected, actual;
    for (const ProductText &row : ProductTexts())
        expected[row.name] = row.ordinal;
    // A map silently drops a second export of the same name, so the result of emplace is checked
    // as well.
    for (const PeImage::Export &e : image->Exports())
        EXPECT_TRUE(actual.emplace(e.name, e.ordinal).second) << "twice: " << e.name;
    EXPECT_EQ(actual, expected);
    // The table uses ordinals 1 to 7; these two are the neighbours just outside.
    EXPECT_FALSE(image->ExportByOrdinal(0));
    EXPECT_FALSE(image->ExportByOrdinal(8));
}

TEST_F(SetupDll, EachExportReturnsItsTextByNameAndByOrdinal)
{
    const std::vector<PeImage::Export> exports = image->Exports();
    for (const ProductText &row : ProductTexts()) {
        SCOPED_TRACE(row.name);
        const auto byName = std::find_if(exports.begin(), exports.end(),
                                         [&](const PeImage::Export &e) { return e.name == row.name; });
        ASSERT_NE(byName, exports.end());
        // An empty optional equals no string, so code of another shape fails here too.
        EXPECT_EQ(TextReturnedBy(*image, byName->rva), row.text);
        const std::optional<uint32_t> byOrdinal = image->ExportByOrdinal(row.ordinal);
        ASSERT_TRUE(byOrdinal);
        EXPECT_EQ(TextReturnedBy(*image, *byOrdinal), row.text);
    }
}

TEST_F(SetupDll, HasNoVersionResource)
{
    const std::vector<uint16_t> types = image->ResourceTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), kVersionType), 0);
    // Without this, an image with no resource types at all would pass the check above.
    EXPECT_FALSE(types.empty());
}

// The images of an icon directory by their edge length. The directory is the header (0, 1, count)
// and `count` entries of `entrySize` bytes; `imageOf` gives the image of the entry at an offset.
template <typename ImageOf>
std::map<unsigned, std::vector<uint8_t>> IconImages(const std::vector<uint8_t> &directory,
                                                    size_t entrySize, ImageOf imageOf)
{
    std::map<unsigned, std::vector<uint8_t>> images;
    if (directory.size() < 6 || Le16(directory, 0) != 0 || Le16(directory, 2) != 1) {
        ADD_FAILURE() << "no icon directory header";
        return images;
    }
    for (size_t i = 0; i < Le16(directory, 4); ++i) {
        // The header takes 6 bytes, so the second entry starts at 20 in an icon group (14-byte
        // entries) and at 22 in an icon file (16-byte entries).
        const size_t entry = 6 + entrySize * i;
        const unsigned width = IconEdge(directory.at(entry)), height = IconEdge(directory.at(entry + 1));
        EXPECT_EQ(width, height);
        EXPECT_TRUE(images.emplace(width, imageOf(entry)).second) << "twice: " << width;
    }
    return images;
}

// The icon group "ICON" lists the eight sizes, and "MAINICON" is an icon file holding the very
// same eight images.
TEST_F(SetupDll, IconGroupAndIconFileHoldTheSameEightSizes)
{
    const auto group = image->Resource(kIconGroupType, u"ICON");
    ASSERT_TRUE(group);
    const auto groupImages = IconImages(*group, 14, [&](size_t entry) {
        const auto icon = image->Resource(kIconType, Le16(*group, entry + 12));
        // ASSERT_TRUE cannot be used in a lambda that returns a value, so a missing icon is
        // recorded and yields an empty image.
        EXPECT_TRUE(icon) << "no icon image for the entry at " << entry;
        if (icon) {
            EXPECT_EQ(icon->size(), Le32(*group, entry + 8));
        }
        return icon.value_or(std::vector<uint8_t>{});
    });

    const auto file = image->Resource(kRawDataType, u"MAINICON");
    ASSERT_TRUE(file);
    const auto fileImages = IconImages(*file, 16, [&](size_t entry) {
        const uint32_t size = Le32(*file, entry + 8), offset = Le32(*file, entry + 12);
        // The sum is taken in 64 bits because offset plus size could wrap in 32.
        EXPECT_LE(uint64_t(offset) + size, file->size());
        if (uint64_t(offset) + size > file->size())
            return std::vector<uint8_t>{};
        return std::vector<uint8_t>(file->begin() + offset, file->begin() + offset + size);
    });

    std::vector<unsigned> sizes;
    // The map iterates by ascending edge, the order in which kIconSizes is written.
    for (const auto &[edge, data] : groupImages)
        sizes.push_back(edge);
    EXPECT_EQ(sizes, std::vector<unsigned>(kIconSizes.begin(), kIconSizes.end()));
    EXPECT_EQ(fileImages, groupImages);
}

TEST_F(SetupDll, PngResourceIsA64By64Png)
{
    const auto png = image->Resource(kRawDataType, u"PNG");
    ASSERT_TRUE(png);
    const std::vector<uint8_t> signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Signature (8), chunk length (4), chunk type (4), width (4) and height (4) end at byte 24, so
    // the reads below stay in range.
    ASSERT_GE(png->size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(png->begin(), png->begin() + 8), signature);
    EXPECT_EQ(std::string(png->begin() + 12, png->begin() + 16), "IHDR");
    // PNG stores its numbers big-endian, so Le32 does not fit here.
    auto be32 = [&](size_t at) {
        return uint32_t(png->at(at)) << 24 | uint32_t(png->at(at + 1)) << 16
            | uint32_t(png->at(at + 2)) << 8 | png->at(at + 3);
    };
    EXPECT_EQ(be32(16), 64u);
    EXPECT_EQ(be32(20), 64u);
}

} // namespace
