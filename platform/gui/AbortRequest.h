// The batch comparison's abort request. Key handlers of the document windows set it; the
// batch comparison polls it between files and clears it when it starts.
#pragma once

namespace vireo {

[[nodiscard]] bool& BatchAbortRequest();

} // namespace vireo
