// idx_search.cpp - a WHERE text against a segment's index.
//
// The text is evaluated as SQL evaluates it (docs/index.md) and its hits are handed
// out one at a time, in record order, as they are found: each candidate record is
// read and the whole clause tested on its stored values. The candidates come from
// the cheapest source at hand: the records of one key when the clause ANDs an
// equality on a keyed field (its keys hold equal values in record order), else the
// records a few keyed conditions reach when a short count finds their keys few, else
// the records in order, and, once a first stretch of them has been read, the records
// those conditions reach when their keys are fewer than the rows left. The
// group's query restriction is parsed apart and ANDed with the text, so nothing in
// the caller's text can widen it.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "arc_platform.h"
#include "idx_plan.h"
#include "local_state.h"
#include "segment_index.h"

using namespace qel::local::detail;

namespace {

constexpr unsigned kYieldEvery = 4096;  // keys or rows between yield calls
constexpr int64_t kScanFirst = 4096;    // records read in order before keyed sources are weighed
constexpr int64_t kRowsPerKey = 4;      // a key step costs about as much as this many record tests
constexpr int64_t kDriverProbe = 256;   // keys counted to choose between equality keys,
                                        // and to try keyed sources before reading in order

const IdxField* StoredField(const QelLocalIdx& index, const QelSql_Condition& c) {
    return qel::local::detail::StoredField(index.fields, c);
}

// A clause ready to be tested on one stored record at a time.
struct RowNode {
    QelSql_Node::Kind kind = QelSql_Node::CONDITION;
    std::vector<RowNode> children;
    const QelSql_Condition* condition = nullptr;
    const IdxField* field = nullptr;
    std::optional<QelLikePattern> like;
    bool isIn = false;
    std::vector<QelSql_Condition> inValues;  // IN: "field = value" for each value of the list
};

// The thread's running search; each thread has its own archive state.
struct SearchState {
    const QelLocalIdx* owner = nullptr;
    std::unique_ptr<QelSql_Node> whereRoot, restrictRoot;
    std::vector<RowNode> tests;  // ANDed: the restriction's, the text's
    enum Source { SCAN, KEYS, CANDIDATES, DONE } source = DONE;
    int64_t next = 0;  // SCAN, CANDIDATES: the next record number to look at
    int64_t scanned = 0;
    // KEYS: the member and field key whose records are the candidates.
    int member = -1;
    std::vector<uint8_t> fieldKey, key;
    bool keyStarted = false;
    HitBitmap candidates;
    uint64_t steps = 0;
};

SearchState& TheSearch() {
    thread_local SearchState state;
    return state;
}

bool PrefersFilter(const QelLocalIdx& ix, const QelSql_Condition& c, const ConditionPlan& plan) {
    return plan.kind == ConditionPlan::FILTER_ONLY || c.field == ix.markedField ||
           (plan.keyTest && !plan.literalPrefix);
}

class Searcher {
public:
    Searcher(QelLocalIdx& index, SearchState& state) : ix_(index), s_(state) {}

    int error = CS_OK;

    static RowNode Compile(const QelLocalIdx& ix, const QelSql_Node& node) {
        RowNode out;
        out.kind = node.kind;
        if (node.kind == QelSql_Node::CONDITION) {
            const QelSql_Condition& c = *node.condition;
            out.condition = &c;
            out.field = StoredField(ix, c);
            if (c.op == QELSQL_OP_LIKE && c.value1) out.like.emplace(c.value1->text);
            if (c.op == QELSQL_OP_IN && c.value1 && out.field != nullptr) {
                std::vector<QelSql_Value> values;
                if (QelSql_SplitList(c.value1->text, out.field->kind, &values) == 0) {
                    out.isIn = true;
                    for (QelSql_Value& v : values) {
                        QelSql_Condition& eq = out.inValues.emplace_back();
                        eq.field = c.field;
                        eq.op = QELSQL_OP_EQ;
                        eq.value1 = std::move(v);
                    }
                }
            }
            return out;
        }
        for (const QelSql_Node& child : node.children) out.children.push_back(Compile(ix, child));
        return out;
    }

    // The hits from the current source until one is found: its record number, or -1
    // at the end (and when the search failed: error tells).
    int64_t NextHit() {
        for (;;) {
            int64_t n = -1;
            switch (s_.source) {
                case SearchState::SCAN:
                    if (s_.next >= ix_.totalRows) return Finish();
                    if (s_.scanned == kScanFirst && !WeighKeys((ix_.totalRows - s_.next) / kRowsPerKey))
                        return Finish();
                    if (s_.source != SearchState::SCAN) continue;
                    n = s_.next++;
                    ++s_.scanned;
                    break;
                case SearchState::CANDIDATES:
                    n = s_.candidates.NextSet(s_.next);
                    if (n < 0) return Finish();
                    s_.next = n + 1;
                    break;
                case SearchState::KEYS:
                    n = NextKeyRecord();
                    if (n == -2) return Finish();
                    if (n < 0) continue;
                    break;
                case SearchState::DONE: return -1;
            }
            std::optional<bool> pass = TestRecord(n);
            if (!pass) return Fail(error == CS_OK ? CS_FAILED : error);
            if (!Step()) return Finish();
            if (*pass) return n;
        }
    }

    // Chooses the first source: the records of an equality's key, else every record.
    bool Start() {
        s_.source = SearchState::SCAN;
        s_.next = 0;
        s_.scanned = 0;
        std::vector<const QelSql_Condition*> equalities;
        for (const RowNode& test : s_.tests) Equalities(test, &equalities);
        const QelSql_Condition* best = equalities.size() == 1 ? equalities[0] : nullptr;
        int64_t fewest = 0;
        for (const QelSql_Condition* c : equalities) {
            if (equalities.size() == 1) break;
            const int64_t keys = CountKeys(*c, kDriverProbe);
            if (keys < 0) {
                Fail(error == CS_OK ? CS_FAILED : error);
                return false;
            }
            if (best == nullptr || keys < fewest) best = c, fewest = keys;
            if (keys == 0) break;
        }
        if (best == nullptr) {
            // A selective keyed condition (a name's prefix, a narrow range) is cheaper to
            // follow from the start; a broad one gives up after a few keys and the
            // records are read in order.
            // The count is shared by all the conditions weighed, so a clause of many
            // broad conditions costs no more than one.
            countBudget_ = kDriverProbe;
            const bool weighed = WeighKeys(std::min(kDriverProbe, ix_.totalRows / kRowsPerKey));
            countBudget_ = INT64_MAX;
            return weighed;
        }
        const IdxField& field = *StoredField(ix_, *best);
        const ConditionPlan plan = PlanCondition(*best, field);
        s_.source = SearchState::KEYS;
        s_.member = field.member;
        s_.fieldKey = *plan.ranges[0].low;
        s_.key.assign(field.keyLength + QELKF_SLOT_SIZE, 0);
        s_.keyStarted = false;
        return true;
    }

private:
    int64_t Fail(int rc) {
        if (error == CS_OK) error = rc;
        s_.source = SearchState::DONE;
        return -1;
    }
    int64_t Finish() {
        if (error != CS_OK) return Fail(error);
        s_.source = SearchState::DONE;
        return -1;
    }

    // Called between keys and rows: the yield callback, and the cancel flag.
    bool Step() {
        if (++s_.steps % kYieldEvery != 0) return true;
        if (LocalState& s = State(); s.yield != nullptr) s.yield();
        if (CancelFlag().load() != 0) {
            Fail(CS_CANCELLED);
            return false;
        }
        return true;
    }

    std::optional<bool> TestRecord(int64_t n) {
        const uint64_t position = uint64_t(ix_.blockMultiplier + n) * ix_.recordLength;
        if (ix_.files->Read(int(ix_.fields.size()), position, ix_.record) != 0) return std::nullopt;
        for (const RowNode& test : s_.tests) {
            std::optional<bool> pass = Test(test, ix_.record.data());
            if (!pass || !*pass) return pass;
        }
        return true;
    }

    static std::optional<bool> Test(const RowNode& node, const uint8_t* record) {
        switch (node.kind) {
            case QelSql_Node::CONDITION: {
                const QelSql_Condition& c = *node.condition;
                if (node.field == nullptr) return std::nullopt;
                std::optional<bool> pass;
                if (node.isIn) {
                    pass = false;
                    for (const QelSql_Condition& eq : node.inValues) {
                        std::optional<bool> one =
                            TestStored(eq, *node.field, record + node.field->offset, nullptr);
                        if (one && *one) {
                            pass = true;
                            break;
                        }
                    }
                } else {
                    pass = TestStored(c, *node.field, record + node.field->offset,
                                      node.like ? &*node.like : nullptr);
                }
                if (!pass) return std::nullopt;
                return *pass != (c.negated != 0);
            }
            case QelSql_Node::AND:
            case QelSql_Node::OR: {
                const bool isAnd = node.kind == QelSql_Node::AND;
                for (const RowNode& child : node.children) {
                    std::optional<bool> pass = Test(child, record);
                    if (!pass) return pass;
                    if (*pass != isAnd) return !isAnd;
                }
                return isAnd;
            }
            case QelSql_Node::NOT: {
                if (node.children.size() != 1) return std::nullopt;
                std::optional<bool> pass = Test(node.children[0], record);
                if (!pass) return pass;
                return !*pass;
            }
        }
        return std::nullopt;
    }

    // The record number of the next key of the equality; -1 for a key whose record is
    // not one of the rows, -2 at the end.
    int64_t NextKeyRecord() {
        KeyedFile& files = *ix_.files;
        uint64_t position;
        if (!s_.keyStarted) {
            s_.keyStarted = true;
            std::vector<uint8_t> target(s_.key.size(), 0);
            std::memcpy(target.data(), s_.fieldKey.data(), s_.fieldKey.size());
            position = files.FirstAtLeast(s_.member, target, s_.key);
        } else {
            position = files.Next(s_.member, s_.key);
        }
        if (position == 0) {
            if (files.LastError() != QELKF_ERR_NONE) Fail(CS_FAILED);
            return -2;
        }
        if (std::memcmp(s_.key.data(), s_.fieldKey.data(), s_.fieldKey.size()) != 0) return -2;
        return RecordOf(position);
    }

    int64_t RecordOf(uint64_t position) const {
        if (position % ix_.recordLength != 0) return -1;
        const int64_t n = int64_t(position / ix_.recordLength) - ix_.blockMultiplier;
        return n >= 0 && n < ix_.totalRows ? n : -1;
    }

    // Conditions ANDed at the top of node that select the records of one key.
    void Equalities(const RowNode& node, std::vector<const QelSql_Condition*>* out) const {
        if (node.kind == QelSql_Node::AND) {
            for (const RowNode& child : node.children) Equalities(child, out);
            return;
        }
        if (node.kind != QelSql_Node::CONDITION || node.field == nullptr || node.condition->negated) return;
        const ConditionPlan plan = PlanCondition(*node.condition, *node.field);
        if (plan.kind != ConditionPlan::RANGES || PrefersFilter(ix_, *node.condition, plan) || plan.keyTest ||
            plan.ranges.size() != 1)
            return;
        const KeyRange& r = plan.ranges[0];
        if (r.low && r.high && r.lowInclusive && r.highInclusive && *r.low == *r.high)
            out->push_back(node.condition);
    }

    // Walks the keys of a condition's plan: counts them (up to cap; cap + 1 when there
    // are more), and marks their records in marks when given. -1 when a lookup failed.
    int64_t WalkKeys(const QelSql_Condition& c, int64_t cap, HitBitmap* marks,
                     std::vector<int64_t>* seen = nullptr) {
        const IdxField* field = StoredField(ix_, c);
        if (field == nullptr) return -1;
        const ConditionPlan plan = PlanCondition(c, *field);
        if (plan.kind == ConditionPlan::NO_ROWS) return 0;
        if (plan.kind != ConditionPlan::RANGES) return -1;
        KeyedFile& files = *ix_.files;
        const size_t length = field->keyLength;
        std::vector<uint8_t> key(length + QELKF_SLOT_SIZE), target(length + QELKF_SLOT_SIZE);
        int64_t count = 0;
        for (const KeyRange& range : plan.ranges) {
            uint64_t position;
            if (range.low) {
                std::memcpy(target.data(), range.low->data(), length);
                std::memset(target.data() + length, range.lowInclusive ? 0x00 : 0xFF, QELKF_SLOT_SIZE);
                position = files.FirstAtLeast(field->member, target, key);
            } else {
                position = files.First(field->member, key);
            }
            for (; position != 0; position = files.Next(field->member, key)) {
                if (range.high) {
                    const int cmp = std::memcmp(key.data(), range.high->data(), length);
                    if (cmp > 0 || (cmp == 0 && !range.highInclusive)) break;
                }
                if (!range.lowInclusive && std::memcmp(key.data(), range.low->data(), length) == 0) continue;
                if (plan.keyTest) {
                    size_t end = length;
                    while (end > 0 && key[end - 1] == ' ') --end;
                    if (!plan.keyTest->Match(
                            std::string_view(reinterpret_cast<const char*>(key.data()), end)))
                        continue;
                }
                if (++count > cap) return count;
                if (marks == nullptr && --countBudget_ < 0) return cap + 1;
                if (const int64_t n = RecordOf(position); n >= 0) {
                    if (marks != nullptr) marks->Set(n);
                    if (seen != nullptr) seen->push_back(n);
                }
                if (!Step()) return -1;
            }
            if (position == 0 && files.LastError() != QELKF_ERR_NONE) return -1;
        }
        return count;
    }

    // Within the start's count the records are kept too, so that those of the conditions
    // chosen are marked without walking their keys again.
    int64_t CountKeys(const QelSql_Condition& c, int64_t cap) {
        if (countBudget_ == INT64_MAX) return WalkKeys(c, cap, nullptr);
        std::vector<int64_t> seen;
        const int64_t n = WalkKeys(c, cap, nullptr, &seen);
        if (n >= 0 && n <= cap) counted_[&c] = std::move(seen);
        return n;
    }

    // Conditions whose keys reach every record node can select, the fewest keys the
    // cheapest (their count within cost); false when no such set is within cost.
    bool Reach(const RowNode& node, int64_t cost, std::vector<const QelSql_Condition*>* out, int64_t* keys) {
        switch (node.kind) {
            case QelSql_Node::CONDITION: {
                const QelSql_Condition& c = *node.condition;
                if (node.field == nullptr || c.negated) return false;
                const ConditionPlan plan = PlanCondition(c, *node.field);
                if (plan.kind == ConditionPlan::NO_ROWS) {
                    *keys = 0;
                    return true;
                }
                if (plan.kind != ConditionPlan::RANGES || PrefersFilter(ix_, c, plan)) return false;
                const int64_t n = CountKeys(c, cost);
                if (n < 0 || n > cost) return false;
                out->push_back(&c);
                *keys = n;
                return true;
            }
            case QelSql_Node::AND: {
                std::vector<const QelSql_Condition*> best;
                int64_t fewest = -1;
                for (const RowNode& child : node.children) {
                    std::vector<const QelSql_Condition*> these;
                    int64_t n = 0;
                    if (!Reach(child, fewest >= 0 ? fewest : cost, &these, &n)) continue;
                    if (fewest < 0 || n < fewest) best = std::move(these), fewest = n;
                    if (fewest == 0) break;
                }
                if (fewest < 0) return false;
                out->insert(out->end(), best.begin(), best.end());
                *keys = fewest;
                return true;
            }
            case QelSql_Node::OR: {
                int64_t total = 0;
                for (const RowNode& child : node.children) {
                    int64_t n = 0;
                    if (!Reach(child, cost - total, out, &n)) return false;
                    total += n;
                }
                *keys = total;
                return true;
            }
            case QelSql_Node::NOT: return false;
        }
        return false;
    }

    // The records the keys of a few conditions reach, when they have at most cost keys
    // (at the start, and after the first stretch of records read in order, when their
    // keys cost less than reading the rest). Records before next have been read. False
    // when the search failed.
    bool WeighKeys(int64_t cost) {
        std::vector<const QelSql_Condition*> conditions;
        int64_t keys = 0;
        bool reached = false;
        if (s_.tests.size() == 1) {
            reached = Reach(s_.tests[0], cost, &conditions, &keys);
        } else {
            RowNode both;
            both.kind = QelSql_Node::AND;
            both.children = s_.tests;
            reached = Reach(both, cost, &conditions, &keys);
        }
        if (error != CS_OK) return false;
        if (!reached) return true;
        if (s_.candidates.Rows() != ix_.totalRows && s_.candidates.Allocate(ix_.totalRows) != 0) {
            Fail(CS_NO_MEMORY);
            return false;
        }
        s_.candidates.Fill(false);
        for (const QelSql_Condition* c : conditions) {
            if (auto counted = counted_.find(c); counted != counted_.end()) {
                for (const int64_t n : counted->second) s_.candidates.Set(n);
                continue;
            }
            if (WalkKeys(*c, INT64_MAX - 1, &s_.candidates) < 0) {
                Fail(error == CS_OK ? CS_FAILED : error);
                return false;
            }
        }
        s_.source = SearchState::CANDIDATES;
        return true;
    }

    QelLocalIdx& ix_;
    SearchState& s_;
    int64_t countBudget_ = INT64_MAX;  // keys CountKeys may still walk
    // The records of each condition counted whole at the start.
    std::map<const QelSql_Condition*, std::vector<int64_t>> counted_;
};

// Whether the fields can answer every condition of the clause. Checked before the
// search: a condition the rows never let it reach fails the search all the same.
bool Answerable(const QelSql_Node& node, const QelLocalIdx& index) {
    if (node.kind == QelSql_Node::CONDITION) {
        const IdxField* field = StoredField(index, *node.condition);
        return field != nullptr && PlanCondition(*node.condition, *field).kind != ConditionPlan::INVALID;
    }
    for (const QelSql_Node& child : node.children) {
        if (!Answerable(child, index)) return false;
    }
    return true;
}

// Picks up rows loaded since the index was opened.
int Refresh(QelLocalIdx* index) {
    if (index->empty || index->files == nullptr) {
        // No load had finished when it opened; one may have since.
        index->status = OpenIndexLocked(index, index->group, index->segment);
        return index->status;
    }
    TableFile profile;
    int64_t total = 0;
    if (profile.Load(index->paths.profile) != CS_OK ||
        profile.Number(index->segment, "TOTAL_ROWS", 0, QELIDX_MAX_ROWS, &total, CS_FAILED, 0) != CS_OK ||
        index->files->Refresh() != 0 || uint64_t(total) > index->files->RecordCount()) {
        return QELIDX_MISSING;
    }
    index->totalRows = total;
    return QELIDX_OK;
}

int NextHitLocked(QelLocalIdx* index, QelLocalIdxRow* row, int* error) {
    SearchState& search = TheSearch();
    if (index == nullptr || row == nullptr || search.owner != index || !index->searching) return 0;
    Searcher searcher(*index, search);
    const int64_t n = searcher.NextHit();
    if (n < 0) {
        index->searching = false;
        if (error != nullptr) *error = searcher.error;
        return 0;
    }
    index->position = n + 1;
    if (QelLocalIdx_ReadRow(index, n, row) == 0) {
        index->searching = false;
        search.source = SearchState::DONE;
        if (error != nullptr) *error = CS_FAILED;
        return 0;
    }
    return 1;
}

}  // namespace

int QelLocalIdx_Search(QelLocalIdx* index, const char* where, const char* restriction, QelLocalIdxRow* row,
                       int first, int* error) {
    if (error != nullptr) *error = CS_OK;
    if (!first) return NextHitLocked(index, row, error);
    auto fail = [&](int rc) {
        if (error != nullptr) *error = rc;
        return 0;
    };
    if (index == nullptr || row == nullptr || index->status != QELIDX_OK) return fail(CS_FAILED);
    DebugDelay("QEL_SLEEP_NDX");
    SearchState& search = TheSearch();
    if (search.owner == index) search.owner = nullptr;
    index->position = 0;
    index->searching = false;
    CancelFlag().store(0);

    std::unique_ptr<QelSql_Node> whereRoot, restrictRoot;
    if (QelSql_ParseClause(where != nullptr ? where : "", index->kinds.data(), index->names, &whereRoot) !=
            0 ||
        QelSql_ParseClause(restriction != nullptr ? restriction : "", index->kinds.data(), index->names,
                           &restrictRoot) != 0) {
        return fail(CS_FAILED);
    }
    if (Refresh(index) != QELIDX_OK) return fail(CS_FAILED);
    if ((whereRoot && !Answerable(*whereRoot, *index)) ||
        (restrictRoot && !Answerable(*restrictRoot, *index))) {
        return fail(CS_FAILED);
    }
    if (index->empty || index->totalRows == 0) return 0;

    search.owner = nullptr;
    search.tests.clear();
    search.whereRoot = std::move(whereRoot);
    search.restrictRoot = std::move(restrictRoot);
    if (search.restrictRoot) search.tests.push_back(Searcher::Compile(*index, *search.restrictRoot));
    if (search.whereRoot) search.tests.push_back(Searcher::Compile(*index, *search.whereRoot));
    Searcher searcher(*index, search);
    if (!searcher.Start()) return fail(searcher.error);
    search.owner = index;
    index->searching = true;
    return NextHitLocked(index, row, error);
}

int QelLocalIdx_NextHit(QelLocalIdx* index, QelLocalIdxRow* row, int* error) {
    if (error != nullptr) *error = CS_OK;
    return NextHitLocked(index, row, error);
}
