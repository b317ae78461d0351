/*
 * Gives out the single shared display table, constructed on first call.
 */
#include "server/DisplayMatrix.h"

namespace arstage {

DisplayMatrix& DisplayMatrix::Instance() {
  static DisplayMatrix instance;
  return instance;
}

}  // namespace arstage
