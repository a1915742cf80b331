/*
 * Places p1 and P2 half of Size either side of Position, across tangentDir: Size 4 and angle 0 at
 * (10,5) give (10,7) and (10,3).
 */
#include "engine/path_model.h"

#include "engine/numeric.h"

namespace qv {

std::int32_t PathPoint::calcPoints() {
  const float h = f32(static_cast<double>(Size) / 2.0f);
  const double x = Position.x;
  const double y = Position.y;
  const double up = static_cast<double>(tangentDir) + 90.0f;
  const double down = static_cast<double>(tangentDir) - 90.0f;
  p1 = createPoint(f32(x + h * cosDeg(up)), f32(y + h * sinDeg(up)));
  P2 = createPoint(f32(x + h * cosDeg(down)), f32(y + h * sinDeg(down)));
  return 0;
}

}  // namespace qv
