/*
 * Keeps per-user settings in memory as keys holding named text, dword or raw values, loaded from
 * and saved to a text file in the .reg export format under HKEY_CURRENT_USER. Names and texts are
 * code-page strings in memory and UTF-8 on disk. Each write records a pending change and saves at
 * once unless a Batch is open. Saving rereads the file, replays the pending changes on top of it,
 * and renames a temporary file over it. A file that fails to parse is renamed aside, while one
 * that cannot be read blocks saving and key creation.
 */
#include "platform/Registry.h"

#include "platform/CodePage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <unistd.h>
#include <utility>

namespace tw {
namespace {

// The first line that is not blank and not a comment must equal this exactly, once a UTF-8 byte
// order mark and trailing blanks are removed; serialize writes it first.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
// Keys are stored without this root, so the root section itself becomes the empty key.
constexpr const char* kRoot = "HKEY_CURRENT_USER";

// Holds the registry that user() returns. It is created on first use and can be replaced through
// setUser.
std::unique_ptr<Registry>& userRegistry()
{
    static std::unique_ptr<Registry> registry;
    return registry;
}

// Line breaks are escaped too: a raw one would split the value over two
// lines and make the whole file unreadable at the next start.
std::string escape(const std::string& text)
{
    std::string out;
    // For example, a"b followed by a line break becomes a\"b\n, with a literal backslash before
    // the n.
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            if (c == '\\' || c == '"')
                out += '\\';
            out += c;
        }
    }
    return out;
}

// Reads a quoted, escaped text starting at the opening quote of `line`.
bool readQuoted(const std::string& line, size_t& pos, std::string& out)
{
    // On success pos stops just past the closing quote. A backslash takes the next character
    // literally, except n and r, which become line breaks. A missing opening quote or a line
    // ending inside the text gives false, possibly with part of the text already in out.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            if (++pos >= line.size())
                return false;
            c = line[pos] == 'n' ? '\n' : line[pos] == 'r' ? '\r' : line[pos];
        }
        out += c;
    }
    return false;
}

bool parseDword(const std::string& hex, int32_t& value)
{
    // This accepts up to eight hex digits, as "dword:%08x" writes them. The bits are then taken as
    // signed, so ffffffff reads as -1 and 80000000 as INT32_MIN.
    if (hex.empty() || hex.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : hex) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<uint32_t>(d);
    }
    value = static_cast<int32_t>(v);
    return true;
}

std::string rtrim(std::string s)
{
    // This also strips the carriage return that CRLF files leave at each line's end.
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    return s;
}

}  // namespace

bool Registry::Caseless::operator()(const std::string& a, const std::string& b) const
{
    // Orders strings the way strcasecmp compares them, ignoring letter case.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

Registry::Registry(std::filesystem::path file) : renameFile(::rename), file_(std::move(file))
{
    // Loading happens during construction, so afterwards the object is already either filled,
    // recovered from a set-aside file or marked unreadable. save calls renameFile for its final
    // step.
    load();
}

std::filesystem::path Registry::defaultFile()
{
    std::filesystem::path base;
    // XDG_CONFIG_HOME is tried first, then $HOME/.config, then /tmp; for example HOME=/home/u
    // gives /home/u/.config/tracewood/registry.reg.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".config";
    else
        base = "/tmp";
    return base / "tracewood" / "registry.reg";
}

Registry& Registry::user()
{
    auto& registry = userRegistry();
    if (!registry)
        registry = std::make_unique<Registry>(defaultFile());
    return *registry;
}

void Registry::setUser(std::unique_ptr<Registry> registry) { userRegistry() = std::move(registry); }

std::string Registry::normalizeKey(const std::string& key)
{
    std::string out;
    for (char c : key) {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

void Registry::load()
{
    bool unreadable = false;
    std::string error;
    // If the file cannot be read at all, keys_ stays empty and readable_ false, so the file is
    // never overwritten. If it fails to parse, the partly filled keys are cleared and the registry
    // starts empty after the file is set aside.
    if (readFile(keys_, unreadable, error))
        return;
    lastError_ = error;
    if (unreadable) {
        readable_ = false;
        return;
    }
    keys_.clear();
    setAside(error);
}

bool Registry::readFile(Keys& keys, bool& unreadable, std::string& error) const
{
    unreadable = false;
    std::error_code ec;
    // A missing file counts as an empty, valid registry.
    if (!std::filesystem::exists(file_, ec))
        return true;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream buffer;
    if (in)
        buffer << in.rdbuf();
    // A file that could not be opened or read is marked unreadable rather than corrupt, so it is
    // never set aside.
    if (!in || in.bad()) {
        unreadable = true;
        error = "cannot read " + file_.string() + ": " + std::strerror(errno);
        return false;
    }
    return parse(buffer.str(), keys, error);
}

// The corrupt file is kept for the user under a name no earlier copy has.
void Registry::setAside(const std::string& error)
{
    std::error_code ec;
    std::filesystem::path bad = file_;
    bad += ".bad";
    // Tries name.bad, then name.bad.1 up to name.bad.999; after that the last candidate is used as
    // it is.
    for (int n = 1; std::filesystem::exists(bad, ec) && n < 1000; ++n) {
        bad = file_;
        bad += ".bad." + std::to_string(n);
    }
    std::filesystem::rename(file_, bad, ec);
    recovered_ = true;
    lastError_ = file_.string() + ": " + error + "; set aside as " + bad.string();
    std::fprintf(stderr, "tracewood: %s\n", lastError_.c_str());
}

bool Registry::parse(const std::string& utf8, Keys& keys, std::string& error)
{
    // On failure error gets "line N: reason" and keys may be left partly filled. Blank lines and
    // lines starting with ';' are skipped.
    std::istringstream in(utf8);
    std::string line;
    int lineNo = 0;
    bool headerSeen = false;
    Values* current = nullptr;
    const CodePage& cp = CodePage::current();
    while (std::getline(in, line)) {
        ++lineNo;
        if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        line = rtrim(line);
        if (line.empty() || line[0] == ';')
            continue;
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(lineNo) + ": " + what;
            return false;
        };
        if (!headerSeen) {
            if (line != kHeader)
                return fail("not a registry file");
            headerSeen = true;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']')
                return fail("unterminated key");
            // For example, [HKEY_CURRENT_USER\Software\App] gives the root HKEY_CURRENT_USER,
            // matched in any case, and the key Software\App.
            std::string path = line.substr(1, line.size() - 2);
            std::string root = path.substr(0, path.find('\\'));
            if (strcasecmp(root.c_str(), kRoot) != 0)
                return fail("key outside " + std::string(kRoot));
            // A key that appears in several sections collects all their values, and a later value
            // replaces an earlier one of the same name.
            current = &keys[cp.fromUtf8(normalizeKey(path.substr(root.size())))];
            continue;
        }
        if (!current)
            return fail("value outside a key");
        std::string name;
        size_t pos = 0;
        // '@' names the key's default value, stored under the empty name.
        if (line[0] == '@')
            pos = 1;
        else if (!readQuoted(line, pos, name))
            return fail("bad value name");
        if (pos >= line.size() || line[pos] != '=')
            return fail("missing '='");
        ++pos;
        Value value;
        if (pos < line.size() && line[pos] == '"') {
            std::string text;
            // The closing quote must end the line.
            if (!readQuoted(line, pos, text) || pos != line.size())
                return fail("bad text value");
            value = cp.fromUtf8(text);
        } else if (line.compare(pos, 6, "dword:") == 0) {
            int32_t number = 0;
            if (!parseDword(line.substr(pos + 6), number))
                return fail("bad dword value");
            value = number;
        } else {
            // Any other value type is kept verbatim. A trailing backslash continues it on the next
            // line, and the joined text keeps its line breaks, so serialize writes it back as
            // found, apart from trailing blanks.
            std::string raw = line.substr(pos);
            while (!raw.empty() && raw.back() == '\\' && std::getline(in, line)) {
                ++lineNo;
                raw += "\n" + rtrim(line);
            }
            value = OtherValue{raw};
        }
        (*current)[cp.fromUtf8(name)] = std::move(value);
    }
    // An input of blank and comment lines alone is refused, while a truly empty one is accepted.
    if (!headerSeen && !utf8.empty())
        return (error = "not a registry file", false);
    return true;
}

std::string Registry::serialize() const
{
    const CodePage& cp = CodePage::current();
    std::string out = std::string(kHeader) + "\n";
    for (const auto& [key, values] : keys_) {
        // Keys come out in map order, each after a blank line. The empty key becomes
        // [HKEY_CURRENT_USER].
        out += "\n[" + std::string(kRoot) + (key.empty() ? "" : "\\") + cp.toUtf8(key) + "]\n";
        for (const auto& [name, value] : values) {
            out += name.empty() ? std::string("@") : "\"" + escape(cp.toUtf8(name)) + "\"";
            out += '=';
            if (auto text = std::get_if<std::string>(&value)) {
                out += "\"" + escape(cp.toUtf8(*text)) + "\"";
            } else if (auto number = std::get_if<int32_t>(&value)) {
                char hex[16];
                // For example, -1 prints dword:ffffffff, which parseDword reads back as -1.
                std::snprintf(hex, sizeof hex, "dword:%08x", static_cast<uint32_t>(*number));
                out += hex;
            } else {
                out += std::get<OtherValue>(value).raw;
            }
            out += '\n';
        }
    }
    return out;
}

bool Registry::save()
{
    // Never replace a file whose content could not be read.
    if (!readable_)
        return false;
    // Merging first keeps what another process wrote to the file since it was loaded, with this
    // process's own changes replayed over it.
    mergeWithFile();
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::string tmpl = file_.string() + ".XXXXXX";
    // The temporary file lies beside the target, so the rename stays on one file system.
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        lastError_ = "cannot write " + file_.string() + ": " + std::strerror(errno);
        return false;
    }
    std::string data = serialize();
    bool ok = true;
    // write may write only part of the data. The loop resumes after EINTR and stops at an error or
    // a zero return.
    for (size_t done = 0; ok && done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? static_cast<size_t>(n) : 0;
    }
    // Mode 0600 and fsync come before the rename, so the file is private and complete when it
    // takes the old name.
    ok = ok && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    // Pending changes are dropped only after a successful rename. On failure they stay and are
    // replayed by the next save.
    if (ok && renameFile(tmpl.c_str(), file_.c_str()) == 0) {
        dirty_ = false;
        pending_.clear();
        return true;
    }
    lastError_ = "cannot write " + file_.string() + ": " + std::strerror(errno);
    ::unlink(tmpl.c_str());
    return false;
}

// What is on disk now, with this process's changes on top. A file that has
// become unreadable or corrupt meanwhile is replaced by what is in memory
// (a corrupt one is set aside first).
void Registry::mergeWithFile()
{
    Keys onDisk;
    bool unreadable = false;
    std::string error;
    if (!readFile(onDisk, unreadable, error)) {
        if (!unreadable)
            setAside(error);
        return;
    }
    // A file deleted since loading reads as empty, so after this only the pending changes remain.
    applyPendingTo(onDisk);
    keys_ = std::move(onDisk);
}

void Registry::applyPendingTo(Keys& keys) const
{
    // Changes are replayed in the order they were made, so the last write or delete of a name
    // wins. Each change also recreates its key if the file no longer has it.
    for (const Change& change : pending_) {
        Values& values = keys[change.key];
        if (change.keyOnly)
            continue;
        if (change.value)
            values[change.name] = *change.value;
        else
            values.erase(change.name);
    }
}

bool Registry::changed()
{
    dirty_ = true;
    // Inside a Batch the save waits for the outermost commit. Otherwise each change is saved at
    // once and the result of that save is returned.
    return batchDepth_ > 0 || save();
}

bool Registry::keyExists(const std::string& key) const { return keys_.count(normalizeKey(key)) > 0; }

bool Registry::openKey(const std::string& key, bool create)
{
    if (!readable_)
        return false;
    std::string name = normalizeKey(key);
    if (keys_.count(name))
        return true;
    if (!create)
        return false;
    // The new key is recorded as a key-only change, so a later merge keeps it even when the file
    // lacks it.
    keys_[name];
    pending_.push_back({name, true, {}, {}});
    changed();
    return true;
}

std::optional<Registry::Value> Registry::readValue(const std::string& key, const std::string& name) const
{
    auto k = keys_.find(normalizeKey(key));
    if (k == keys_.end())
        return std::nullopt;
    // Value names are looked up exactly as given, without normalizing.
    auto v = k->second.find(name);
    if (v == k->second.end())
        return std::nullopt;
    return v->second;
}

std::optional<std::string> Registry::readString(const std::string& key, const std::string& name) const
{
    auto value = readValue(key, name);
    // A value of another type reads as absent; for example, a dword asked for as text gives
    // nullopt.
    if (auto text = value ? std::get_if<std::string>(&*value) : nullptr)
        return *text;
    return std::nullopt;
}

std::optional<int32_t> Registry::readInteger(const std::string& key, const std::string& name) const
{
    auto value = readValue(key, name);
    if (auto number = value ? std::get_if<int32_t>(&*value) : nullptr)
        return *number;
    return std::nullopt;
}

bool Registry::writeValue(const std::string& key, const std::string& name, Value value)
{
    std::string normalized = normalizeKey(key);
    // There is no readable_ check here: the value enters memory even when save will refuse to
    // write it.
    keys_[normalized][name] = value;
    pending_.push_back({normalized, false, name, std::move(value)});
    return changed();
}

bool Registry::writeString(const std::string& key, const std::string& name, const std::string& value)
{
    return writeValue(key, name, value);
}

bool Registry::writeInteger(const std::string& key, const std::string& name, int32_t value)
{
    return writeValue(key, name, value);
}

bool Registry::deleteValue(const std::string& key, const std::string& name)
{
    auto k = keys_.find(normalizeKey(key));
    // Deleting a missing key or name changes nothing and reports success without saving.
    if (k == keys_.end() || k->second.erase(name) == 0)
        return true;
    pending_.push_back({k->first, false, name, std::nullopt});
    return changed();
}

// Batches nest through batchDepth_. Only the outermost commit saves, and only when something
// changed.
Registry::Batch::Batch(Registry& registry) : registry_(&registry) { ++registry_->batchDepth_; }

Registry::Batch::~Batch() { commit(); }

bool Registry::Batch::commit()
{
    if (!registry_)
        return true;
    // registry_ is cleared first, so a commit runs once and the destructor's later call returns
    // true.
    Registry* registry = std::exchange(registry_, nullptr);
    if (--registry->batchDepth_ > 0 || !registry->dirty_)
        return true;
    return registry->save();
}

}  // namespace tw
