/*
 * Runs a commit of an empty scratch file through a wrapping device that is told to fail one
 * block's write, so the close is expected to end in a device error. The order is construct, Open,
 * then Commit or Abandon; the swapped device table is put back on destruction.
 */
#include "shown_commit.h"

#include "device_session.h"
#include "errors.h"
#include "status_words.h"

namespace strata_img {

ShownCommit::TableSwap::TableSwap(FS_Device *session, FS_Device *instead) {
    back[0] = session;
    table[0] = instead;
    if (FS_SetDeviceTable(table) != FS_OK) throw Failure("the library refused the device table");
}

// The table goes back first, so that FS_Init works on the session's device again.
ShownCommit::TableSwap::~TableSwap() {
    FS_SetDeviceTable(back);
    FS_Init(nullptr);
}

// swap_ uses wrap_, so wrap_ must be declared first. If the body throws, swap_ is already complete
// and its destructor restores the table.
ShownCommit::ShownCommit(const Session &session) : wrap_(session.device()), swap_(session.device(), wrap_.device()) {
    int rc = FS_Init(nullptr);
    if (rc != FS_OK) throw Failure(session.path() + ": cannot mount the volume: " + StatusText(rc));
    FS_Dir dir{};
    rc = FS_OpenDir(wrap_.device(), &dir);
    if (rc != FS_OK) throw Failure(session.path() + ": cannot read the directory: " + StatusText(rc));
    header_ = dir.headerBlock;
    FS_CloseDir(&dir);
}

ShownCommit::~ShownCommit() {
    if (handle_ >= 0) Abandon();
}

int16_t ShownCommit::Open(const std::string &base) {
    // Starts as "exists" to enter the loop; any other result ends it, and 999 taken names return
    // FS_ERR_EXISTS.
    int16_t h = FS_ERR_EXISTS;
    for (int number = 1; number <= 999 && h == FS_ERR_EXISTS; ++number) {
        scratch_ = "A:" + base + "." + std::to_string(number);
        h = FS_OpenW(scratch_.c_str());
    }
    if (h >= 0) handle_ = h;
    return h;
}

void ShownCommit::Abandon() {
    FS_Init(nullptr);  // forgets the open file; nothing of it reached the medium
    handle_ = -1;
}

void ShownCommit::Commit(const std::string &notDone) {
    wrap_.FailWriteOf(slot()->blockNo);
    const int rc = FS_CloseW(handle_);
    // Cleared whatever the close returned, so the destructor does not abandon a closed file.
    handle_ = -1;
    wrap_.Disarm();
    if (!wrap_.failedWrite()) {
        // The library stored the empty file after all: it is removed again.
        if (rc == FS_OK) FS_Delete(scratch_.c_str());
        throw Failure(notDone + ": the library did not write the file the commit needs");
    }
    // The device error is the success case here; any other result is a failure.
    if (rc != FS_ERR_DEVICE_IO) throw Failure(notDone + ": " + StatusText(rc));
}

}  // namespace strata_img
