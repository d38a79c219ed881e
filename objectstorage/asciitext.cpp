/*
 * Byte-wise ASCII case folding and trimming that never consult the locale.
 */
#include "asciitext.h"

#include <algorithm>

namespace AlibabaCloud {
namespace OSS {
namespace AsciiText {

namespace {

std::string trimmedOf(const std::string &text, const char *blanks)
{
    // Text that is empty or made only of blanks gives an empty string.
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    // Example: "  ab \r\n" with " \t\r\n" has first 2 and last 3, so substr(2, 2) gives "ab".
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        // Taken as unsigned char, so bytes of 128 and above compare as large values and stay
        // unchanged.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    });
    return text;
}

std::string trimmed(const std::string &text)
{
    return trimmedOf(text, " \t\r\n");
}

std::string trimmedOws(const std::string &text)
{
    return trimmedOf(text, " \t");
}

}  // namespace AsciiText
}  // namespace OSS
}  // namespace AlibabaCloud
