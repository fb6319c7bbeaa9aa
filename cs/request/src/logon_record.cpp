// The logon record and its group list, and the user row as a user record.
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "archive_texts.h"
#include "logon_detail.h"

namespace cslogon {
namespace {

template <size_t N, size_t M>
void CopyField(char (&to)[N], const char (&from)[M]) {
    static_assert(N >= M);
    std::memset(to, 0, N);
    std::memcpy(to, from, strnlen(from, M - 1));
}

// The descriptive texts of a record and of a row, field by field (the same sizes).
struct TextField {
    char* record;
    char* row;
    size_t size;
};

template <size_t N, size_t M>
TextField Pair(char (&record)[N], char (&row)[M]) {
    static_assert(N == M);
    return {record, row, N};
}

std::array<TextField, 15> TextFields(CsUserRecord* record, QelLocalUser* row) {
    return {Pair(record->description, row->description), Pair(record->userName, row->name),
            Pair(record->info[0], row->acctInfo),        Pair(record->info[1], row->company),
            Pair(record->info[2], row->title),           Pair(record->info[3], row->addr1),
            Pair(record->info[4], row->addr2),           Pair(record->info[5], row->addr3),
            Pair(record->info[6], row->addr4),           Pair(record->info[7], row->dept),
            Pair(record->info[8], row->building),        Pair(record->info[9], row->room),
            Pair(record->phone[0], row->phone),          Pair(record->phone[1], row->fax),
            Pair(record->email, row->coverpage)};
}

}  // namespace

int BuildGroupList(CsHandle* handle, int32_t userNumber, std::string* list) {
    // The list grows with the user's groups: no fixed buffer to overrun or cut.
    std::string text = "IN (" + std::to_string(userNumber);
    const std::string user = std::to_string(userNumber);
    QelLocalGroup group;
    int rc = QelLocal_ListGroupsFirst(handle, user.c_str(), nullptr, &group);
    while (rc == CS_OK) {
        text += "," + std::to_string(group.gid);
        rc = QelLocal_ListGroupsNext(handle, &group);
    }
    if (rc != CS_NOT_FOUND) return rc;
    *list = text + ")";
    return CS_OK;
}

void RowToRecord(const QelLocalUser& row, CsUserRecord* record) {
    std::memset(record, 0, sizeof *record);
    record->userNumber = static_cast<uint32_t>(row.uid);
    CopyField(record->userId, row.userId);
    // The stored hash stays in the row: the record's 21-byte password field would cut a
    // SHA-512 hash, and the record travels.
    CopyField(record->description, row.description);
    CopyField(record->userName, row.name);
    const char(*info[10])[61] = {&row.acctInfo, &row.company, &row.title, &row.addr1,    &row.addr2,
                                 &row.addr3,    &row.addr4,   &row.dept,  &row.building, &row.room};
    for (size_t i = 0; i < 10; ++i) CopyField(record->info[i], *info[i]);
    CopyField(record->phone[0], row.phone);
    CopyField(record->phone[1], row.fax);
    CopyField(record->email, row.coverpage);
    record->attributes = static_cast<uint32_t>(row.pid);
    record->userType = row.admin;
    record->passwordChanged = row.lastUpdate;
    record->logonTimeOut = row.timeout;
}

bool RecordToSession(cstexts::ArchiveTexts& texts, CsUserRecord* record) {
    if (!texts.ToSession(record->userId, sizeof record->userId)) return false;
    QelLocalUser unused;
    for (const TextField& field : TextFields(record, &unused))
        if (!texts.DescriptionToSession(field.record, field.size)) return false;
    return true;
}

bool RecordTextsToRow(cstexts::ArchiveTexts& texts, const CsUserRecord& record, QelLocalUser* row) {
    CsUserRecord given = record;
    std::memset(given.password, 0, sizeof given.password);
    for (const TextField& field : TextFields(&given, row)) {
        if (strnlen(field.record, field.size) == field.size) return false;
        std::vector<char> shown(field.row, field.row + field.size);
        if (texts.DescriptionToSession(shown.data(), field.size) &&
            std::strcmp(shown.data(), field.record) == 0)
            continue;
        std::vector<char> text(field.record, field.record + field.size);
        if (!texts.ToArchive(text.data(), field.size)) return false;
        std::memcpy(field.row, text.data(), field.size);
    }
    return true;
}

}  // namespace cslogon

int CsMakeLogonRecord(CsHandle* handle, uint32_t userNumber, const char* groupList, uint16_t userType,
                      int64_t lastActivity, int64_t timeOut) {
    if (handle == nullptr) return CS_FAILED;
    auto* logon = new (std::nothrow) CsLogonRecord();
    if (logon == nullptr) return CS_NO_MEMORY;
    try {
        logon->groupList = groupList ? groupList : "";
    } catch (const std::bad_alloc&) {
        delete logon;
        return CS_NO_MEMORY;
    }
    logon->userNumber = userNumber;
    logon->userType = userType;
    logon->lastActivity = lastActivity;
    logon->timeOut = timeOut;
    delete handle->logon;
    handle->logon = logon;
    return CS_OK;
}

void CsFreeLogonRecord(CsHandle* handle) {
    if (handle == nullptr) return;
    delete handle->logon;
    handle->logon = nullptr;
}
