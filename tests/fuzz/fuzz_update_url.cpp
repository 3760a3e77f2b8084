// libFuzzer target: arbitrary bytes as an update server address and as form names and values.
// An accepted address must be plain https with an "/api/" path and nothing a URL parser could
// read differently; the form encoding must stay within the unreserved set and %XX escapes and
// decode back to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "online/CHttpClient.h"
#include "online/UpdateConfig.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;  // lower-case hex is never written
}

// Decodes one encoded name or value; false when the text holds anything but unreserved
// characters and upper-case %XX escapes.
bool Decode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (Unreserved(text[i])) {
            out += text[i];
            continue;
        }
        if (text[i] != '%' || i + 2 >= text.size()) {
            return false;
        }
        const int hi = HexValue(text[i + 1]);
        const int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace q417;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (ServerUrlProblem(bytes).empty()) {
        Check(bytes.size() > 13);
        Check(bytes.substr(bytes.size() - 5) == "/api/");
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            Check(b > 0x20 && b < 0x7F && c != '@' && c != '?' && c != '#' && c != '\\');
        }
        std::string scheme(bytes.substr(0, 8));
        for (char& c : scheme) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        Check(scheme == "https://");
    }

    // The first byte splits the rest into a name and a value.
    if (!bytes.empty()) {
        const std::size_t cut = static_cast<unsigned char>(bytes[0]) % bytes.size();
        const std::string name(bytes.substr(1, cut));
        const std::string value(bytes.substr(1 + cut));  // cut < size: at most the end
        const std::string body = CHttpClient::EncodeForm({{name, value}, {"k", "v"}});
        const std::size_t amp = body.rfind('&');
        Check(amp != std::string::npos && body.substr(amp) == "&k=v");
        const std::string_view pair = std::string_view(body).substr(0, amp);
        const std::size_t eq = pair.find('=');
        Check(eq != std::string_view::npos);
        std::string decoded;
        Check(Decode(pair.substr(0, eq), decoded) && decoded == name);
        Check(Decode(pair.substr(eq + 1), decoded) && decoded == value);
    }
    return 0;
}
