// The FUSE file system over a Volume: the root is the only folder, its files the volume's.
#pragma once

#define FUSE_USE_VERSION 31
#include <fuse.h>

namespace strata_mount {

class Volume;

// The operations, serving every request under one lock (the library is process-wide). The
// volume comes to them as the private data of fuse_new.
const fuse_operations &Operations();

}  // namespace strata_mount
