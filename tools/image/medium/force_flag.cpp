/*
 * Keeps one process-wide flag, false until set; the last call wins.
 */
#include "medium/force_flag.h"

namespace strata_img {
namespace {

bool forceGiven = false;

}  // namespace

bool ForceGiven() { return forceGiven; }
void SetForceGiven(bool given) { forceGiven = given; }

}  // namespace strata_img
