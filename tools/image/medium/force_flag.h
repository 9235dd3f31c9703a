// Whether the command line gave --force (never -f, which only replaces a stored file): the one
// switch that overrides the tool's refusals (a --kind the volume header contradicts, a write onto a volume check calls
// inconsistent, a format over foreign data). Set when the command line has been parsed.
#pragma once

namespace strata_img {

bool ForceGiven();
void SetForceGiven(bool given);

}  // namespace strata_img
