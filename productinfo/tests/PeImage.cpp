/*
 * Reads a 32-bit PE image as plain bytes, without loading it as a module, and answers queries
 * about its exports, imports and resources. The constructor checks the headers and keeps the
 * section table and the directory addresses; each query then walks its tables afresh. Those tables
 * mostly refer to one another by address relative to the image base, which FileOffset turns into a
 * position in the file. U16 and U32 are built on U8, so its bounds check covers them too, and a
 * bad position or address ends in std::runtime_error.
 */
#include "productinfo/tests/PeImage.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

constexpr uint16_t kOptionalHeader32 = 0x10b;
constexpr int kExportDirectory = 0;
constexpr int kImportDirectory = 1;
constexpr int kResourceDirectory = 2;

} // namespace

PeImage PeImage::Load(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    return PeImage(std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
}

PeImage::PeImage(std::vector<uint8_t> bytes) : FBytes(std::move(bytes))
{
    if (U16(0) != 0x5a4d)
        throw std::runtime_error("no MZ header");
    // The header positions up to the section table are plain file offsets; FileOffset can't be
    // used until the loop at the end has filled FSections.
    const size_t pe = U32(0x3c);
    if (U32(pe) != 0x00004550)
        throw std::runtime_error("no PE signature");
    const size_t coff = pe + 4;
    FMachine = U16(coff);
    const uint16_t sectionCount = U16(coff + 2);
    const uint16_t optionalSize = U16(coff + 16);
    FCharacteristics = U16(coff + 18);
    const size_t optional = coff + 20;
    if (U16(optional) != kOptionalHeader32)
        throw std::runtime_error("not a 32-bit image");
    FEntryPoint = U32(optional + 16);
    FImageBase = U32(optional + 28);
    const uint32_t directoryCount = U32(optional + 92);
    // An image may declare fewer directories than the format allows for. One past the count gives
    // 0, which the queries take as absent; the resource directory, index 2, is read at optional +
    // 112.
    auto directoryRva = [&](int index) -> uint32_t {
        return uint32_t(index) < directoryCount ? U32(optional + 96 + 8 * index) : 0;
    };
    FExportRva = directoryRva(kExportDirectory);
    FImportRva = directoryRva(kImportDirectory);
    FResourceRva = directoryRva(kResourceDirectory);
    // The section headers, 40 bytes each, follow the optional header, whose length varies and so
    // comes from the file.
    for (size_t s = optional + optionalSize, i = 0; i < sectionCount; ++i, s += 40)
        FSections.push_back({U32(s + 12), U32(s + 8), U32(s + 20), U32(s + 16)});
}

uint8_t PeImage::U8(size_t offset) const
{
    if (offset >= FBytes.size())
        throw std::runtime_error("read beyond the end of the file");
    return FBytes[offset];
}

uint16_t PeImage::U16(size_t offset) const
{
    // The low byte comes first whatever the host's byte order: 0x4d, 0x5a gives 0x5a4d.
    return uint16_t(U8(offset) | U8(offset + 1) << 8);
}

uint32_t PeImage::U32(size_t offset) const
{
    return uint32_t(U16(offset)) | uint32_t(U16(offset + 2)) << 16;
}

size_t PeImage::FileOffset(uint32_t rva) const
{
    // With a section at 0x2000 whose 0x200 bytes of data start at 0x600 in the file, address
    // 0x2010 gives 0x610. Address 0x2200 throws even if the section is larger in memory, since the
    // file holds no bytes for it.
    for (const Section &s : FSections)
        if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize)
            return s.rawOffset + (rva - s.virtualAddress);
    throw std::runtime_error("address outside every section's file data");
}

std::vector<uint8_t> PeImage::BytesAt(uint32_t rva, uint32_t size) const
{
    std::vector<uint8_t> result;
    // Each address is translated by itself, so a range may cross into another section whose data
    // lies elsewhere in the file. An overlong size throws at the first address without file data.
    for (uint32_t i = 0; i < size; ++i)
        result.push_back(U8(FileOffset(rva + i)));
    return result;
}

std::string PeImage::CStringAt(uint32_t rva) const
{
    std::string result;
    for (char c; (c = char(U8(FileOffset(rva)))) != '\0'; ++rva)
        result += c;
    return result;
}

std::vector<std::string> PeImage::ImportedModules() const
{
    std::vector<std::string> result;
    if (FImportRva == 0)
        return result;
    // Descriptors of 20 bytes, ended by one whose fields are all zero.
    for (uint32_t d = FImportRva;; d += 20) {
        const uint32_t name = U32(FileOffset(d + 12));
        if (name == 0 && U32(FileOffset(d)) == 0 && U32(FileOffset(d + 16)) == 0)
            return result;
        result.push_back(CStringAt(name));
    }
}

std::string PeImage::ExportModuleName() const
{
    if (FExportRva == 0)
        throw std::runtime_error("no export directory");
    return CStringAt(U32(FileOffset(FExportRva + 12)));
}

// Lists named exports only; one with just an ordinal is reached through ExportByOrdinal. Entry i
// of the ordinal table belongs to name i and is an index into the address table, not yet the
// public ordinal. With base 5, index 2 means ordinal 7 and the address stored at functions + 8.
std::vector<PeImage::Export> PeImage::Exports() const
{
    if (FExportRva == 0)
        return {};
    const size_t dir = FileOffset(FExportRva);
    const uint32_t base = U32(dir + 16);
    const uint32_t functionCount = U32(dir + 20);
    const uint32_t nameCount = U32(dir + 24);
    const uint32_t functions = U32(dir + 28), names = U32(dir + 32), ordinals = U32(dir + 36);
    std::vector<Export> result;
    for (uint32_t i = 0; i < nameCount; ++i) {
        const uint16_t index = U16(FileOffset(ordinals + 2 * i));
        if (index >= functionCount)
            throw std::runtime_error("export name points past the address table");
        result.push_back({CStringAt(U32(FileOffset(names + 4 * i))), uint16_t(base + index),
                          U32(FileOffset(functions + 4 * index))});
    }
    return result;
}

std::optional<uint32_t> PeImage::ExportByOrdinal(uint16_t ordinal) const
{
    if (FExportRva == 0)
        return std::nullopt;
    const size_t dir = FileOffset(FExportRva);
    const uint32_t base = U32(dir + 16);
    // Testing against base first keeps the subtraction from wrapping around to a large index.
    if (ordinal < base || ordinal - base >= U32(dir + 20))
        return std::nullopt;
    const uint32_t rva = U32(FileOffset(U32(dir + 28) + 4 * (ordinal - base)));
    // A zero address marks an unused slot in the ordinal range.
    return rva ? std::optional<uint32_t>(rva) : std::nullopt;
}

// Reads one level of the resource tree. The offset counts from the start of the resource
// directory, as do the offsets in the entries returned.
std::vector<PeImage::DirectoryEntry> PeImage::ResourceDirectory(uint32_t offset) const
{
    const size_t dir = FileOffset(FResourceRva + offset);
    // Entries named by text and entries named by number are counted separately but stand in one
    // table.
    const uint32_t count = uint32_t(U16(dir + 12)) + U16(dir + 14);
    std::vector<DirectoryEntry> result;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = dir + 16 + 8 * i;
        const uint32_t name = U32(entry), target = U32(entry + 4);
        // The top bit tells a subdirectory from a leaf and the rest is the offset: 0x80000018 is a
        // subdirectory at 0x18.
        DirectoryEntry e{{}, (target & 0x80000000u) != 0, target & 0x7fffffffu};
        if (name & 0x80000000u) {
            // The text is a 16-bit length followed by that many UTF-16 units, with no terminating
            // zero.
            const size_t text = FileOffset(FResourceRva + (name & 0x7fffffffu));
            std::u16string s;
            for (uint16_t n = U16(text), k = 0; k < n; ++k)
                s += char16_t(U16(text + 2 + 2 * k));
            e.name.text = s;
        } else {
            e.name.id = uint16_t(name);
        }
        result.push_back(e);
    }
    return result;
}

std::vector<uint16_t> PeImage::ResourceTypes() const
{
    std::vector<uint16_t> result;
    if (FResourceRva != 0)
        for (const DirectoryEntry &e : ResourceDirectory(0))
            if (!e.name.text)
                result.push_back(e.name.id);
    return result;
}

std::vector<PeImage::ResourceName> PeImage::ResourceNames(uint16_t type) const
{
    std::vector<ResourceName> result;
    if (FResourceRva == 0)
        return result;
    for (const DirectoryEntry &t : ResourceDirectory(0))
        if (!t.name.text && t.name.id == type && t.subdirectory)
            for (const DirectoryEntry &n : ResourceDirectory(t.offset))
                result.push_back(n.name);
    return result;
}

// Descends by type, then name, then language, and returns the data of the first language listed. A
// name matches by text if it has one, otherwise by number, so a text entry never matches a number.
std::optional<std::vector<uint8_t>> PeImage::Resource(uint16_t type, const ResourceName &name) const
{
    if (FResourceRva == 0)
        return std::nullopt;
    for (const DirectoryEntry &t : ResourceDirectory(0)) {
        if (t.name.text || t.name.id != type || !t.subdirectory)
            continue;
        for (const DirectoryEntry &n : ResourceDirectory(t.offset)) {
            const bool same = name.text ? n.name.text == name.text
                                        : !n.name.text && n.name.id == name.id;
            if (!same || !n.subdirectory)
                continue;
            for (const DirectoryEntry &language : ResourceDirectory(n.offset)) {
                if (language.subdirectory)
                    throw std::runtime_error("resource tree deeper than three levels");
                const size_t leaf = FileOffset(FResourceRva + language.offset);
                // Unlike the offsets that led here, the leaf's first field is relative to the
                // image base, so FResourceRva isn't added.
                return BytesAt(U32(leaf), U32(leaf + 4));
            }
        }
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> PeImage::Resource(uint16_t type, const std::u16string &name) const
{
    // The 0 is a filler: once the text is set, the lookup ignores the number.
    return Resource(type, ResourceName{0, name});
}

std::optional<std::vector<uint8_t>> PeImage::Resource(uint16_t type, uint16_t id) const
{
    return Resource(type, ResourceName{id, std::nullopt});
}
