#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "productinfo/productinfo.h"
#include "productinfo_settings.h"

// What each export of the product information library returns.
struct ProductText
{
    const char *name;
    uint16_t ordinal;
    std::string text;
    const char *(*function)(); // the native library's function of that name
};

inline const std::vector<ProductText> &ProductTexts()
{
    static const std::vector<ProductText> table{
        {"CompanyName", 7, "Zelcora", CompanyName},
        {"ProductName", 6, "Setup", ProductName},
        {"Major", 5, "3", Major},
        {"Minor", 4, "0", Minor},
        {"Release", 3, "2015", Release},
        {"Build", 2, "63", Build},
        {"Copyright", 1,
         "Copyright (c) " ZEL_COPYRIGHT_YEAR "-%s " ZEL_COPYRIGHT_COMPANY ". All rights reserved.",
         Copyright},
    };
    return table;
}
