/*
 * Writes a group's type as its decimal code plus version letter, such as 2A.
 */
#include "fmgen/RdsGroup.h"

namespace fmgen
{

std::string cRdsGroup::TypeName() const
{
  return std::to_string(TypeCode()) + (IsVersionB() ? "B" : "A");
}

}  // namespace fmgen
