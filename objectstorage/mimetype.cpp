/*
 * Picks a Content-Type from the text after a key's last dot, with ASCII letters lowered, out of a
 * fixed table of twelve extensions, and falls back to application/octet-stream.
 */
#include "mimetype.h"

#include <algorithm>
#include <utility>

namespace AlibabaCloud {
namespace OSS {

std::string MimeType::forKey(const std::string &key)
{
    static const std::pair<const char *, const char *> types[] = {
        {"zip", "application/zip"},   {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},
        {"png", "image/png"},         {"bmp", "image/bmp"},       {"tif", "image/tiff"},
        {"tiff", "image/tiff"},       {"pdf", "application/pdf"}, {"txt", "text/plain"},
        {"json", "application/json"}, {"xml", "application/xml"}, {"html", "text/html"},
    };
    const auto slash = key.rfind('/');
    const auto dot = key.rfind('.');
    // A dot counts only after the last slash. "photo.JPG" gives "jpg" and image/jpeg,
    // "dir.v2/readme" has no extension, and "a.tar.gz" gives "gz", which is unlisted.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        std::string extension = key.substr(dot + 1);
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        });
        for (const auto &type : types) {
            if (extension == type.first) {
                return type.second;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace OSS
}  // namespace AlibabaCloud
