/*
 * Checks the product information library from two sides: by calling the functions listed in
 * ProductTexts, and by reading the ELF tables of the shared object from disk. ExportedNames finds
 * the dynamic symbol table through the section headers and takes each structure through ReadAt,
 * which throws rather than read past the end.
 */
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "productinfo/tests/ProductTexts.h"

namespace {

template <typename T>
T ReadAt(const std::vector<char> &file, size_t offset)
{
    // Subtracting from the size, not adding to the offset, keeps a huge offset from wrapping
    // around. In a file of 100 bytes, a 64-byte T can be read at offset 36 but not at 37.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        throw std::runtime_error("read beyond the end of the file");
    T value;
    // Copied because the offset need not be aligned for T.
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

// The names a shared object of this machine's class exports: its defined global and weak
// dynamic symbols of default or protected visibility.
std::set<std::string> ExportedNames(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file(std::istreambuf_iterator<char>(in), {});
    const auto header = ReadAt<ElfW(Ehdr)>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        throw std::runtime_error("not an ELF file: " + path);
    auto section = [&](size_t i) {
        return ReadAt<ElfW(Shdr)>(file, header.e_shoff + i * header.e_shentsize);
    };
    std::set<std::string> names;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr) symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        // For a dynamic symbol table, sh_link is the section index of the string table that holds
        // its names.
        const ElfW(Shdr) strings = section(symbols.sh_link);
        for (size_t s = 0; s < symbols.sh_size / sizeof(ElfW(Sym)); ++s) {
            const auto sym = ReadAt<ElfW(Sym)>(file, symbols.sh_offset + s * sizeof(ElfW(Sym)));
            const int binding = ELF64_ST_BIND(sym.st_info);
            const int visibility = ELF64_ST_VISIBILITY(sym.st_other);
            // Undefined symbols are those the library imports, so they don't count as exports.
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)
                || (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                continue;
            if (sym.st_name >= strings.sh_size)
                throw std::runtime_error("symbol name outside its string table");
            names.insert(&file.at(strings.sh_offset + sym.st_name));
        }
    }
    return names;
}

TEST(NativeProductInfo, EachFunctionReturnsItsTextAtOneAddress)
{
    for (const ProductText &row : ProductTexts()) {
        SCOPED_TRACE(row.name);
        const char *first = row.function();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(std::string(first), row.text);
        // Compares the pointers, not the texts.
        EXPECT_EQ(row.function(), first);
    }
}

TEST(NativeProductInfo, ExportsOnlyTheSevenFunctions)
{
    std::set<std::string> expected;
    for (const ProductText &row : ProductTexts())
        expected.insert(row.name);
    // Equality of the sets fails on a missing name as well as on an extra one.
    EXPECT_EQ(ExportedNames(ZEL_SETUP_SO), expected);
}

} // namespace
