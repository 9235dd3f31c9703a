// An emulated memory card: files by name in its root, up to a capacity, held in memory or in a
// host directory, with counters and a fault plan (reads are file reads, programs file writes).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <strata/emulator.h>

#include "lode/lode.h"
#include "memory/fault_plan.h"

namespace lode_emu {

struct Stamp {
    FileTime_t time{};
    FileDate_t date{};
};

// The stamp of the host's local time now.
Stamp LocalStampNow();

// The key a file name is stored under: without a leading '\' or '/', in upper case. Empty when
// the name is not a plain root file name.
std::string CardKey(const char *name);

class Card {
public:
    explicit Card(uint32_t capacity) : capacity_(capacity) {}
    virtual ~Card() = default;

    // Counted and fault-planned operations. Read answers the bytes read (a read running past the
    // end reads up to it; at or past the end, or on failure, 0).
    bool Exists(const std::string &key) { return SizeOf(key) >= 0; }
    long SizeOf(const std::string &key) { return DoSize(key); }
    bool Create(const std::string &key, const Stamp &stamp);
    bool Delete(const std::string &key);
    uint32_t Read(const std::string &key, uint32_t offset, uint8_t *out, uint32_t length);
    bool Write(const std::string &key, uint32_t offset, const uint8_t *data, uint32_t length);
    bool GetStamp(const std::string &key, Stamp *out) { return DoGetStamp(key, out); }
    bool SetStamp(const std::string &key, const Stamp &stamp);
    // True when a file of that size fits where the file of that key is now.
    bool Fits(const std::string &key, uint64_t size);
    std::string DisplayName(const std::string &key) { return DoDisplayName(key); }

    // Uncounted access for rigs and tests.
    bool Put(const std::string &key, const uint8_t *data, uint32_t size);
    uint32_t Get(const std::string &key, uint32_t offset, uint8_t *out, uint32_t length) {
        return DoRead(key, offset, out, length);
    }
    bool Remove(const std::string &key) { return DoDelete(key); }

    strata::emu::FaultPlan &Faults() { return faults_; }
    // Asks the fault plan about a file call of that kind (open, find, set or get attributes):
    // false when the call is to fail.
    bool Allows(strata::emu::Op op) { return faults_.Admit(op) == -1; }
    void Counters(lodeEmu_Counters *out) const;
    void ResetCounters();
    void CountOpen() { ++opens_; }

protected:
    virtual long DoSize(const std::string &key) = 0;  // -1 when absent
    virtual bool DoCreate(const std::string &key) = 0;
    virtual bool DoDelete(const std::string &key) = 0;
    virtual uint32_t DoRead(const std::string &key, uint32_t offset, uint8_t *out, uint32_t length) = 0;
    virtual bool DoWrite(const std::string &key, uint32_t offset, const uint8_t *data, uint32_t length) = 0;
    virtual bool DoGetStamp(const std::string &key, Stamp *out) = 0;
    virtual bool DoSetStamp(const std::string &key, const Stamp &stamp) = 0;
    virtual uint64_t DoUsed() = 0;
    virtual std::string DoDisplayName(const std::string &key) = 0;

private:
    uint32_t capacity_;  // 0: no limit of its own
    strata::emu::FaultPlan faults_;
    long opens_ = 0, creates_ = 0, deletes_ = 0, reads_ = 0, bytesRead_ = 0, writes_ = 0, bytesWritten_ = 0;
};

class MemoryCard : public Card {
public:
    explicit MemoryCard(uint32_t capacity) : Card(capacity) {}

protected:
    long DoSize(const std::string &key) override;
    bool DoCreate(const std::string &key) override;
    bool DoDelete(const std::string &key) override;
    uint32_t DoRead(const std::string &key, uint32_t offset, uint8_t *out, uint32_t length) override;
    bool DoWrite(const std::string &key, uint32_t offset, const uint8_t *data, uint32_t length) override;
    bool DoGetStamp(const std::string &key, Stamp *out) override;
    bool DoSetStamp(const std::string &key, const Stamp &stamp) override;
    uint64_t DoUsed() override;
    std::string DoDisplayName(const std::string &key) override { return key; }

private:
    struct File {
        std::vector<uint8_t> bytes;
        Stamp stamp;
    };
    std::map<std::string, File> files_;
};

// The card's files are the regular files of a host directory; names match without case.
class DirectoryCard : public Card {
public:
    DirectoryCard(const std::string &directory, uint32_t capacity) : Card(capacity), dir_(directory) {}

protected:
    long DoSize(const std::string &key) override;
    bool DoCreate(const std::string &key) override;
    bool DoDelete(const std::string &key) override;
    uint32_t DoRead(const std::string &key, uint32_t offset, uint8_t *out, uint32_t length) override;
    bool DoWrite(const std::string &key, uint32_t offset, const uint8_t *data, uint32_t length) override;
    bool DoGetStamp(const std::string &key, Stamp *out) override;
    bool DoSetStamp(const std::string &key, const Stamp &stamp) override;
    uint64_t DoUsed() override;
    std::string DoDisplayName(const std::string &key) override;

private:
    // Host path of the file with that key: the existing file whose name matches without case,
    // or (create) a new one under the key.
    std::string PathOf(const std::string &key);
    std::string dir_;
};

}  // namespace lode_emu
