// table_file.cpp - checked reads of a table file's values.
#include "table_file.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>

#include "arc_profile.h"
#include "qel_local.h"

namespace qel::local::detail {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Names compare as the profile reader compares them: ASCII letters without case.
std::string Folded(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// True when `name` folded as Folded does is `folded`.
bool FoldedEquals(std::string_view name, std::string_view folded) {
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != folded[i]) return false;
    }
    return true;
}

// Tables read before, by path, each with the file's identity then: a request reads a
// dozen tables, and the open, read and close of each cost more than the rest of a
// search. Every table write renames a new file into place, so a file whose identity is
// unchanged holds the same text. A copy handed out shares the text and the sections
// looked up so far with the one kept.
class TextCache {
public:
    bool Find(const std::string& path, const struct stat& st, TableFile* table) {
        std::lock_guard lock(mutex_);
        auto it = texts_.find(path);
        if (it == texts_.end() || !Same(it->second.stamp, st)) return false;
        *table = it->second.table;
        return true;
    }
    void Keep(const std::string& path, const struct stat& st, const TableFile& table) {
        // A file changed within the clock's last tick could change again with the same
        // time stamp and size: it is kept once it is older than that.
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME, &now);
        const int64_t age =
            (int64_t(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000 + now.tv_nsec - st.st_mtim.tv_nsec;
        if (age < kSettled) return;
        std::lock_guard lock(mutex_);
        if (texts_.size() >= kTexts) texts_.clear();
        texts_[path] = Entry{st, table};
    }

private:
    static constexpr size_t kTexts = 256;
    static constexpr int64_t kSettled = 100 * 1000000;  // nanoseconds
    struct Entry {
        struct stat stamp;
        TableFile table;
    };
    static bool Same(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    std::mutex mutex_;
    std::map<std::string, Entry> texts_;
};

TextCache& Texts() {
    static TextCache* texts = new TextCache;  // never destroyed: requests end during exit
    return *texts;
}

}  // namespace

int TableFile::Load(const std::string& path) {
    struct stat st {};
    const bool known = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    if (known && Texts().Find(path, st, this)) return CS_OK;
    char* raw = nullptr;
    if (ArcPROF_LoadFile(path.c_str(), &raw) != 0) return CS_FAILED;
    std::string text = raw != nullptr ? raw : "";
    std::free(raw);
    const int rc = LoadText(text);
    if (rc == CS_OK && known) Texts().Keep(path, st, *this);
    return rc;
}

int TableFile::LoadText(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    // Copies made before share the old text: this one gets a text of its own.
    shared_ = std::make_shared<Shared>();
    // The profile reader would cut a longer line and go on with what is left: a list
    // would lose its tail without notice. No writer of ours makes such a line.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (end - start > ARCPROF_MAX_LINE) return CS_FAILED;
        start = end + 1;
    }
    shared_->text.assign(text);
    return CS_OK;
}

const TableFile::Section* TableFile::Lookup(std::string_view section) const {
    section = section.substr(0, section.find('\0'));  // the name ends there for the reader
    std::string folded = Folded(section);
    Shared& shared = *shared_;
    std::lock_guard<std::mutex> lock(shared.mutex);
    auto known = shared.sections.find(folded);
    if (known == shared.sections.end()) {
        auto found = std::make_unique<Section>();
        std::vector<ArcPROFEntry> lines;
        found->present = ArcPROF_ListSection(std::string(section).c_str(), shared.text.c_str(), &lines) == 0;
        found->entries.reserve(lines.size());
        for (ArcPROFEntry& line : lines)
            found->entries.emplace_back(std::move(line.key), std::move(line.value));
        known = shared.sections.emplace(std::move(folded), std::move(found)).first;
    }
    return known->second->present ? known->second.get() : nullptr;
}

std::optional<std::string> TableFile::Get(std::string_view section, std::string_view key) const {
    const Section* found = Lookup(section);
    if (found == nullptr) return std::nullopt;
    // The first key line of that name, as the profile reader finds it.
    const std::string folded = Folded(key.substr(0, key.find('\0')));
    for (const auto& [name, value] : found->entries) {
        if (name.size() == folded.size() && FoldedEquals(name, folded)) return value;
    }
    return std::nullopt;
}

bool TableFile::HasSection(std::string_view section) const {
    std::string s(section);
    char flag[2] = {};
    ArcPROF_GetFromImage(s.c_str(), nullptr, "0", flag, sizeof flag, shared_->text.c_str());
    return flag[0] == '1';
}

int TableFile::Entries(std::string_view section,
                       std::vector<std::pair<std::string, std::string>>* entries) const {
    entries->clear();
    std::vector<ArcPROFEntry> lines;
    if (ArcPROF_ListSection(std::string(section).c_str(), shared_->text.c_str(), &lines) != 0)
        return CS_NOT_FOUND;
    for (ArcPROFEntry& line : lines) entries->emplace_back(std::move(line.key), std::move(line.value));
    return CS_OK;
}

int TableFile::Text(std::string_view section, std::string_view key, char* field, size_t size,
                    CsReturnCode missing, const char* defaultValue) const {
    std::string value;
    int rc = LongText(section, key, &value, missing, defaultValue, size - 1);
    if (rc != CS_OK) return rc;
    std::memcpy(field, value.c_str(), value.size() + 1);
    return CS_OK;
}

int TableFile::LongText(std::string_view section, std::string_view key, std::string* value,
                        CsReturnCode missing, const char* defaultValue, size_t maxLength) const {
    std::optional<std::string> v = Get(section, key);
    if (!v) {
        if (defaultValue == nullptr) return missing;
        v = defaultValue;
    }
    if (v->size() > maxLength) return CS_FAILED;
    *value = std::move(*v);
    return CS_OK;
}

std::optional<int64_t> ParseNumber(std::string_view text, int64_t low, int64_t high) {
    text = Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.size() > 19) return std::nullopt;
    uint64_t magnitude = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        magnitude = magnitude * 10 + uint64_t(c - '0');
    }
    // 19 digits stay below 2^64; the sign decides the 63-bit limit.
    if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0)) return std::nullopt;
    int64_t result = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    if (result < low || result > high) return std::nullopt;
    return result;
}

int TableFile::Number(std::string_view section, std::string_view key, int64_t low, int64_t high,
                      int64_t* value, CsReturnCode missing, std::optional<int64_t> defaultValue) const {
    std::optional<std::string> v = Get(section, key);
    if (!v) {
        if (!defaultValue) return missing;
        *value = *defaultValue;
        return CS_OK;
    }
    std::optional<int64_t> n = ParseNumber(*v, low, high);
    if (!n) return CS_FAILED;
    *value = *n;
    return CS_OK;
}

int TableFile::Int32(std::string_view section, std::string_view key, int32_t* value, CsReturnCode missing,
                     std::optional<int64_t> defaultValue) const {
    int64_t n = 0;
    int rc = Number(section, key, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    &n, missing, defaultValue);
    if (rc == CS_OK) *value = int32_t(n);
    return rc;
}

int TableFile::UInt16(std::string_view section, std::string_view key, uint16_t* value, CsReturnCode missing,
                      std::optional<int64_t> defaultValue) const {
    int64_t n = 0;
    int rc = Number(section, key, -32768, 65535, &n, missing, defaultValue);
    if (rc == CS_OK) *value = uint16_t(n & 0xFFFF);
    return rc;
}

int TableFile::Letter(std::string_view section, std::string_view key, char* value, CsReturnCode missing,
                      char defaultValue) const {
    std::optional<std::string> v = Get(section, key);
    if (!v) {
        if (defaultValue == 0) return missing;
        *value = defaultValue;
        return CS_OK;
    }
    if (v->size() > 1) return CS_FAILED;
    *value = v->empty() ? '\0' : (*v)[0];
    return CS_OK;
}

int SplitList(std::string_view text, std::vector<std::string>* items) {
    items->clear();
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view item = Trim(text.substr(0, comma));
        if (!item.empty()) {
            if (items->size() == size_t(QELLOCAL_MAX_IDS)) return CS_FAILED;
            items->emplace_back(item);
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return CS_OK;
}

int GroupListIds(const char* groupList, std::vector<int32_t>* ids) {
    ids->clear();
    if (groupList == nullptr) return CS_OK;
    std::string_view text(groupList);
    const size_t first = text.find_first_of("0123456789");
    if (first == std::string_view::npos) return CS_OK;
    text.remove_prefix(first);
    text = text.substr(0, text.find(')'));
    std::vector<std::string> items;
    if (SplitList(text, &items) != CS_OK) return CS_FAILED;
    for (const std::string& item : items) {
        std::optional<int64_t> id =
            ParseNumber(item, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        if (!id) return CS_FAILED;
        ids->push_back(int32_t(*id));
    }
    return CS_OK;
}

int TableFile::NameList(std::string_view section, std::string_view key,
                        std::vector<std::string>* names) const {
    std::optional<std::string> v = Get(section, key);
    if (!v) return CS_NOT_FOUND;
    return SplitList(*v, names);
}

int TableFile::IdList(std::string_view section, std::string_view key, std::vector<int32_t>* ids) const {
    std::vector<std::string> items;
    int rc = NameList(section, key, &items);
    ids->clear();
    if (rc != CS_OK) return rc;
    for (const std::string& item : items) {
        std::optional<int64_t> n =
            ParseNumber(item, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        if (!n) return CS_FAILED;
        ids->push_back(int32_t(*n));
    }
    return CS_OK;
}

}  // namespace qel::local::detail
