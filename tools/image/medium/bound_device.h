// The descriptor a tool device hands the library, with the way back from the library's callbacks
// to the object that serves them: the callbacks get only the FS_Device *, which is the first member
// here, so it converts back to the whole record.
#pragma once

#include <strata/strata.h>

namespace strata_img {

template <class Owner>
struct BoundDevice {
    FS_Device device;  // first: a callback's FS_Device * is the address of this record
    Owner *owner;

    static Owner &OwnerOf(FS_Device *dev) { return *reinterpret_cast<BoundDevice *>(dev)->owner; }
};

}  // namespace strata_img
