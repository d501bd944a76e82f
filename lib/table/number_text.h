// The text of a double-precision number as numeric fields are built from it.
#ifndef KORVAL_TABLE_NUMBER_TEXT_H
#define KORVAL_TABLE_NUMBER_TEXT_H

#include <string>

namespace korval::detail {

// The number text of a finite value. The rule:
//  - the value is written with the fewest significant digits that read back
//    as the same double (74197.76 stays 74197.76, where a fixed 16 digits
//    would give 74197.75999999999 and cutting its decimals 74197.75); when
//    that takes 17 digits, it is rounded to 16 instead, which hides the
//    binary noise of a computed value (0.1 + 0.2 reads .3, not
//    .30000000000000004);
//  - when the rounded value is 10^16 or more in magnitude it is written in
//    exponent form: the significant digits with a "." after the first one
//    (none when there is just one), "D", the exponent's sign and at least two
//    exponent digits: 1e20 reads 1D+20, 1.5e300 reads 1.5D+300;
//  - every smaller value is written in fixed form: "-" for a negative value,
//    the integer digits (none when the value is below 1 in magnitude, so one
//    quarter reads .25), then "." and the fraction digits without trailing
//    zeros (no "." for a whole number). Tiny values therefore read
//    .000...0001 rather than switching to exponent form: a field too narrow
//    for them shows zeros, which is what the value nearly is.
// Zero, and minus zero, read "0".
std::string NumberText(double value);

}  // namespace korval::detail

#endif
