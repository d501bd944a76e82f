// The demonstration's clock: seconds since local midnight, with sub-second
// resolution, in single precision as the timings are printed.
#ifndef KORVAL_DEMO_CLOCK_H
#define KORVAL_DEMO_CLOCK_H

namespace demo {

using Clock = float (*)();

float SecondsSinceMidnight();

}  // namespace demo

#endif
