// The hexadecimal digits the test programs read their requests in and write
// their answers in: two digits a byte.
#pragma once

#include <string>

namespace zir::tools {

// The bytes that pairs of digits spell (a lone last digit is dropped), as a
// std::string or a std::vector<u8>.
template <typename Bytes = std::string>
Bytes parse_hex(const std::string& digits) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(typename Bytes::value_type(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Upper-case digits of the bytes.
inline std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace zir::tools
