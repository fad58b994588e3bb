#include "interface/WindowMemory.h"

#include <malloc.h>

namespace pellowynd {

void returnFreedMemory() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

}  // namespace pellowynd
