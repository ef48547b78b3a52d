#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A read-only view of a 32-bit Windows executable image, just enough to check a built DLL:
// headers, the export directory and the resource tree. Malformed input throws std::runtime_error.
class PeImage
{
public:
    struct Export
    {
        std::string name;
        uint16_t ordinal = 0;
        uint32_t rva = 0;
    };

    // A resource name: a number, or a text when `text` is set.
    struct ResourceName
    {
        uint16_t id = 0;
        std::optional<std::u16string> text;
    };

    static PeImage Load(const std::string &path);
    explicit PeImage(std::vector<uint8_t> bytes);

    uint16_t Machine() const { return FMachine; }
    uint16_t Characteristics() const { return FCharacteristics; }
    uint32_t ImageBase() const { return FImageBase; }
    uint32_t EntryPoint() const { return FEntryPoint; }

    std::vector<std::string> ImportedModules() const;

    std::string ExportModuleName() const;
    std::vector<Export> Exports() const; // the exports that carry a name
    std::optional<uint32_t> ExportByOrdinal(uint16_t ordinal) const;

    // `size` bytes at `rva`; throws when they do not all lie in the file.
    std::vector<uint8_t> BytesAt(uint32_t rva, uint32_t size) const;
    std::string CStringAt(uint32_t rva) const;

    std::vector<uint16_t> ResourceTypes() const; // the numbered types at the root
    std::vector<ResourceName> ResourceNames(uint16_t type) const;
    // The data of the first language of the resource, if there is one.
    std::optional<std::vector<uint8_t>> Resource(uint16_t type, const ResourceName &name) const;
    std::optional<std::vector<uint8_t>> Resource(uint16_t type, const std::u16string &name) const;
    std::optional<std::vector<uint8_t>> Resource(uint16_t type, uint16_t id) const;

private:
    struct Section
    {
        uint32_t virtualAddress, virtualSize, rawOffset, rawSize;
    };
    struct DirectoryEntry
    {
        ResourceName name;
        bool subdirectory;
        uint32_t offset; // within the resource section
    };

    uint8_t U8(size_t offset) const;
    uint16_t U16(size_t offset) const;
    uint32_t U32(size_t offset) const;
    size_t FileOffset(uint32_t rva) const;
    std::vector<DirectoryEntry> ResourceDirectory(uint32_t offset) const;

    std::vector<uint8_t> FBytes;
    std::vector<Section> FSections;
    uint16_t FMachine = 0;
    uint16_t FCharacteristics = 0;
    uint32_t FImageBase = 0;
    uint32_t FEntryPoint = 0;
    uint32_t FImportRva = 0;
    uint32_t FExportRva = 0;
    uint32_t FResourceRva = 0;
};
