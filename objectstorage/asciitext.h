#pragma once

#include <string>

namespace AlibabaCloud {
namespace OSS {

// Text rules of the protocol, for ASCII only and whatever the locale: a Qt application switches
// the C locale to the user's, under which <cctype> may take other bytes for letters or spaces.
namespace AsciiText {

// "A" to "Z" become "a" to "z"; every other byte stays.
std::string lowered(std::string text);

// Without the spaces, tabs, CRs and LFs at either end: for text that may carry a line's end,
// such as a header line as it arrived or an endpoint copied from a settings file.
std::string trimmed(const std::string &text);

// Without the spaces and tabs at either end only: the optional white space around an HTTP header
// value (RFC 7230 "OWS"). A CR or LF is no such space; the signature keeps it as part of the value.
std::string trimmedOws(const std::string &text);

}  // namespace AsciiText

}  // namespace OSS
}  // namespace AlibabaCloud
