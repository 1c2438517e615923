#pragma once
// Which character encoding a browser reads a page in, and decoding the
// page's bytes in it. The rules are the web's: a byte-order mark, else the
// charset the server sent (the proxy records it beside the cache file),
// else a <meta> found by the standard pre-scan of the first 1024 bytes,
// else a guess from the bytes themselves, else Windows-1251.
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// One of the web's encodings, by its canonical name ("UTF-8",
// "windows-1251", "EUC-KR", "UTF-16LE", ...).
struct PageEncoding {
    std::string name;
    // Bytes below 0x80 stand for themselves, and '<' never occurs inside a
    // character: a tag can be found in the raw bytes.
    bool asciiCompatible = true;

    bool operator==(const PageEncoding&) const = default;
};

// The encoding a label names ("latin1" is windows-1252, "utf8" is UTF-8,
// "ks_c_5601-1987" is EUC-KR, ...), ignoring case and surrounding blanks;
// nothing for an unknown label.
std::optional<PageEncoding> EncodingForLabel(std::string_view label);

// The encoding of a byte-order mark at the start, and the mark's length.
std::optional<PageEncoding> EncodingFromBom(std::string_view bytes, size_t& bomLength);

// The encoding a <meta charset> or <meta http-equiv="Content-Type"> names
// within the first 1024 bytes, found as browsers find it (comments and
// other tags skipped, the first usable meta wins). UTF-16 there means
// UTF-8.
std::optional<PageEncoding> PrescanMetaCharset(std::string_view bytes);

// A guess for a page that names no encoding; nothing when the bytes give no
// clue (plain ASCII, or the detector is unsure).
std::optional<PageEncoding> DetectEncoding(std::string_view bytes);

// The encoding of pages that say nothing and defeat the guess.
PageEncoding FallbackEncoding();

// The bytes as UTF-8. Bytes that are no character of the encoding become
// U+FFFD, as a browser shows them; an encoding iconv does not know decodes
// as the fallback. `bytes` carries no byte-order mark.
std::string DecodeToUtf8(std::string_view bytes, const PageEncoding& encoding);

// What a guess for an undeclared page looks at.
inline constexpr size_t kDetectionBytes = 64 * 1024;

// A guess for a page that names no encoding (DetectEncoding on `sample`),
// else the fallback.
PageEncoding GuessEncoding(std::string_view sample);

// The encoding a browser reads a whole page in: a byte-order mark, the
// recorded HTTP charset, a <meta> of the first 1024 bytes
// (DeclaredEncoding), else a guess from the page's first kDetectionBytes,
// else the fallback. `bomLength` is the length of a byte-order mark to skip.
PageEncoding ChooseEncoding(std::string_view bytes, std::string_view httpCharset, size_t& bomLength);

// The page's encoding as a browser chooses it from the first bytes (at
// least 1024 when the page has them) and the recorded HTTP charset (may be
// empty); nothing when only a guess from the content can tell.
// `bomLength` is the length of a byte-order mark to skip.
std::optional<PageEncoding> DeclaredEncoding(std::string_view firstBytes, std::string_view httpCharset,
                                             size_t& bomLength);

}  // namespace tw
