/*
 * Checks that error chains are rendered outermost cause first, joined by " | caused by: ". The
 * chain can come from a list of messages or from nested standard exceptions. It also checks that
 * optional JSON values become compact JSON text, or nothing at all.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "commands/error_text.h"

namespace velkin {
namespace {

TEST(FormatErrorChain, JoinsCausesOutermostFirst) {
    EXPECT_EQ(format_error_chain({"open failed"}), "open failed");
    EXPECT_EQ(format_error_chain({"open failed", "access denied"}),
              "open failed | caused by: access denied");
    // Three nested throws build the chain disk gone, then access denied, then open failed. The
    // formatter is given the outermost exception, which is the one caught last.
    try {
        try {
            try {
                throw std::runtime_error("disk gone");
            } catch (...) {
                std::throw_with_nested(std::runtime_error("access denied"));
            }
        } catch (...) {
            std::throw_with_nested(std::runtime_error("open failed"));
        }
    } catch (const std::exception& e) {
        EXPECT_EQ(format_error_chain(e),
                  "open failed | caused by: access denied | caused by: disk gone");
    }
}

TEST(JsonValueToText, CompactJsonOrNone) {
    EXPECT_EQ(json_value_to_text(std::nullopt), std::nullopt);
    // A JSON null is treated like an absent value and gives no text. A false boolean still gives
    // "false".
    EXPECT_EQ(json_value_to_text(Json(nullptr)), std::nullopt);
    EXPECT_EQ(json_value_to_text(Json(3)), "3");
    EXPECT_EQ(json_value_to_text(Json("abc")), "\"abc\"");
    EXPECT_EQ(json_value_to_text(Json::parse(R"({"a": [1, 2], "b": "x\"y"})")),
              R"({"a":[1,2],"b":"x\"y"})");
    EXPECT_EQ(json_value_to_text(Json(false)), "false");
}

}  // namespace
}  // namespace velkin
