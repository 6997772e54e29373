/*
 * Tests decode_base64_strict, which accepts only the padded standard alphabet. Every other form is
 * rejected with a specific message: missing or surplus padding, a length one more than a multiple
 * of four, or a symbol outside the alphabet, reported with its byte value and offset. The same
 * goes for a last symbol whose unused low bits are not zero. A long input checks that the
 * decoder's slices join without losing or shifting bytes.
 */
#include <gtest/gtest.h>

#include "system/base64_strict.h"

namespace velkin::system {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(StrictBase64Test, DecodesPaddedStandardAlphabet) {
    const std::pair<const char*, std::string> rows[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"AAE=", std::string("\x00\x01", 2)},
    };
    for (const auto& [encoded, decoded] : rows) {
        auto got = decode_base64_strict(encoded);
        // The empty string is valid and decodes to no bytes.
        ASSERT_TRUE(got.ok()) << encoded << ": " << got.error();
        EXPECT_EQ(text_of(*got), decoded) << encoded;
    }
}

TEST(StrictBase64Test, RejectsAnythingTheStandardDoesNotWrite) {
    const std::pair<const char*, const char*> rows[] = {
        {"Zg", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Z", "Invalid input length: 1"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zg=", "Invalid padding"},
        {"Zg===", "Invalid padding"},
        {"Z===", "Invalid padding"},
        {"Zg==Zg==", "Invalid padding"},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {"Zm 9v", "Invalid symbol 32, offset 2."},
        {"Zm-_", "Invalid symbol 45, offset 2."},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& [encoded, error] : rows) {
        auto got = decode_base64_strict(encoded);
        ASSERT_FALSE(got.ok()) << encoded;
        EXPECT_EQ(got.error(), error) << encoded;
    }
}

TEST(StrictBase64Test, LongInputCrossesTheDecodeSlices) {
    std::string encoded;
    // 2^19+3 four-character groups give over two megabytes of input, enough to span several
    // slices; the final padded group adds one more byte.
    for (int i = 0; i < (1 << 19) + 3; ++i) encoded += "AAEC";  // 00 01 02 repeated
    encoded += "/w==";
    auto got = decode_base64_strict(encoded);
    ASSERT_TRUE(got.ok());
    ASSERT_EQ(got->size(), static_cast<std::size_t>((1 << 19) + 3) * 3 + 1);
    // Index 3*300000+2 is the third byte of a group, so it must be 2.
    EXPECT_EQ((*got)[3 * 300000 + 2], 2);
    // The last byte comes from the padded group at the very end, so slices that join badly would
    // show here.
    EXPECT_EQ(got->back(), 0xFF);
}

}  // namespace
}  // namespace velkin::system
