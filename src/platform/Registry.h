#pragma once
// The current user's registry (HKEY_CURRENT_USER) as a file: keys hold typed
// values (text and 32-bit integer). The file is a registry export in UTF-8:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_CURRENT_USER\Software\Tracewood]
//   "CachePath"="/home/me/.cache/brimstash/"
//   "CheckQueue"=dword:00000000
//
// Inside quotes, "\" and a double quote are escaped with "\", a line feed
// and a carriage return are written as \n and \r. Key and value names match
// without regard to case. Every change is written at once and atomically
// (temporary file, flush, rename), so the file on disk is always either the
// old or the new one; a Batch groups several changes into one such write.
// A file that cannot be parsed is set aside with a ".bad" suffix (".bad.1",
// ".bad.2", ... when an earlier copy is there) and the registry starts empty.
//
// Other programs and the user may edit the file while the program runs: a
// save reads the file again and applies only this process's own changes
// since the last save on top of what it finds there.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tw {

class Registry {
public:
    // Values of a type the program does not use (hex:..., expandable text)
    // are kept as their raw text so that they survive a rewrite.
    struct OtherValue {
        std::string raw;
        bool operator==(const OtherValue&) const = default;
    };
    using Value = std::variant<std::string, int32_t, OtherValue>;

    explicit Registry(std::filesystem::path file);

    // $XDG_CONFIG_HOME/tracewood/registry.reg (default ~/.config/...).
    static std::filesystem::path defaultFile();

    // The registry of this process, on defaultFile() unless replaced.
    static Registry& user();
    static void setUser(std::unique_ptr<Registry> registry);

    const std::filesystem::path& file() const { return file_; }

    // False when the file exists but cannot be read: keys cannot be opened
    // and nothing is saved over it.
    bool readable() const { return readable_; }
    // Set when loading set a corrupt file aside.
    bool recoveredFromCorruptFile() const { return recovered_; }
    // The reason of the last failed load or save, empty when none.
    const std::string& lastError() const { return lastError_; }

    // Key paths are relative to HKEY_CURRENT_USER, "\"-separated, with or
    // without a leading "\" ("\Software\Tracewood").
    bool keyExists(const std::string& key) const;
    // Opens the key, creating it when missing. False when the registry file
    // cannot be read. A created key that cannot be saved stays in memory.
    bool openKey(const std::string& key, bool create);

    // Texts are code-page text. A value of another type reads as missing.
    std::optional<std::string> readString(const std::string& key, const std::string& name) const;
    std::optional<int32_t> readInteger(const std::string& key, const std::string& name) const;
    std::optional<Value> readValue(const std::string& key, const std::string& name) const;

    // Each write creates the key when missing and saves the file (unless a
    // Batch is open). False when the file could not be saved; the value is
    // kept in memory all the same.
    bool writeString(const std::string& key, const std::string& name, const std::string& value);
    bool writeInteger(const std::string& key, const std::string& name, int32_t value);
    bool writeValue(const std::string& key, const std::string& name, Value value);
    bool deleteValue(const std::string& key, const std::string& name);

    // Defers saving until the outermost Batch ends; then saves once.
    class Batch {
    public:
        explicit Batch(Registry& registry);
        ~Batch();
        // Ends the batch now and tells whether the save succeeded.
        bool commit();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Registry* registry_;
    };

    // Saves the whole registry now. Exposed for Batch and tests.
    bool save();

    // How the temporary file is moved over the real one; tests replace it to
    // simulate a crash between writing and renaming.
    std::function<int(const char* from, const char* to)> renameFile;

private:
    struct Caseless {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using Values = std::map<std::string, Value, Caseless>;

    using Keys = std::map<std::string, Values, Caseless>;
    // One change of this process, replayed onto the file's content at save.
    struct Change {
        std::string key;
        bool keyOnly = false;        // the key itself was created
        std::string name;
        std::optional<Value> value;  // empty: the value was deleted
    };

    static std::string normalizeKey(const std::string& key);
    void load();
    // Reads and parses the file into `keys`. False with `error` set when the
    // file exists but cannot be read (`unreadable`) or parsed.
    bool readFile(Keys& keys, bool& unreadable, std::string& error) const;
    void setAside(const std::string& error);
    static bool parse(const std::string& utf8, Keys& keys, std::string& error);
    void applyPendingTo(Keys& keys) const;
    void mergeWithFile();
    std::string serialize() const;
    bool changed();

    std::filesystem::path file_;
    Keys keys_;
    std::vector<Change> pending_;
    bool readable_ = true;
    bool recovered_ = false;
    int batchDepth_ = 0;
    bool dirty_ = false;
    std::string lastError_;
};

}  // namespace tw
