// divconst.cpp - division and remainder by a constant without IDIV: the plan that
// emit.cpp turns into shifts or a multiplication by a magic number.
//
// A divisor other than 0, -1 and INT_MIN cannot fault, so its IDIV (20 to 40 cycles)
// may become a few cheap instructions with the same result for every dividend, as C
// compilers do. Truncation toward zero is symmetric, so a negative divisor divides by
// its magnitude and negates the quotient; the remainder takes the dividend's sign and
// is the same for d and -d. For |d| = 2^k the dividend is biased by 2^k - 1 when it is
// negative and shifted; otherwise q = (M * x) >> (32 + s) in the high half of the
// signed product (plus x when M reads as negative), plus 1 when that is negative.
// M and s are the least magic number and shift that give floor(x / d) for every x >= 0
// and floor(x / d) - 1 for every x < 0 (the algorithm of Hacker's Delight, 10-1).
#include "opt/opt.h"

namespace opt {

bool planDivision(int32_t d, DivPlan* plan) {
    if (d == 0 || d == -1 || d == INT32_MIN) return false;
    *plan = DivPlan{};
    plan->negate = d < 0;
    uint32_t ad = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
    plan->divisor = static_cast<int32_t>(ad);
    if ((ad & (ad - 1)) == 0) {
        while ((1u << plan->shift) != ad) ++plan->shift; // 0 for d = 1
        plan->power = true;
        return true;
    }
    const uint32_t two31 = 0x80000000u;
    uint32_t anc = two31 - 1 - two31 % ad; // the largest x with x % ad == ad - 1, as in 10-1
    int p = 31;
    uint32_t q1 = two31 / anc, r1 = two31 - q1 * anc;
    uint32_t q2 = two31 / ad, r2 = two31 - q2 * ad;
    uint32_t delta;
    do {
        ++p;
        q1 *= 2, r1 *= 2;
        if (r1 >= anc) ++q1, r1 -= anc;
        q2 *= 2, r2 *= 2;
        if (r2 >= ad) ++q2, r2 -= ad;
        delta = ad - r2;
    } while (q1 < delta || (q1 == delta && r1 == 0));
    plan->magic = static_cast<int32_t>(q2 + 1);
    plan->shift = p - 32;
    return true;
}

} // namespace opt
