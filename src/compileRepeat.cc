// Counted repetition, rewritten before star normalisation into the forms the
// equations already know: e{m,n} is m copies of e followed by n-m optional
// copies eps(e), all members of one flat sequence ((eps(e))^k holds the words
// of e^0 to e^k), so that the height never grows with the bounds; e{m,} is m
// copies followed by e*. The copies share the operand's subtree; the size of
// the result is judged before anything is built, since nested bounds multiply.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "compileRepeat.h"
#include "compileLimits.h"

namespace compile {
namespace {

using rgast::Exp;
using rgast::ExpKind;
using rgast::RepForm;

/// Copies of the operand that the unrolled form holds, and the optional ones among them.
uint64_t optional_copies(const rgast::RepBounds& b) {
  return b.form == RepForm::AtLeast ? 0 : b.max - b.min;
}

/// Whether the node has one operand that the unrolling walks through.
bool unary(ExpKind k) {
  switch (k) {
    case ExpKind::Star:
    case ExpKind::Eps:
    case ExpKind::Prefix:
      return true;
    case ExpKind::Mono:
    case ExpKind::Seq:
    case ExpKind::Union:
    case ExpKind::Call:
    case ExpKind::Rep:
    case ExpKind::Imply:
      return false;
  }
  return false;
}

class Unroller {
 public:
  /// Repetitions are remembered by identity: expansion shares one copy of a
  /// called body between its call sites, and its unrolled form stays one
  /// shared copy too. Other nodes are walked at every use, as the later
  /// passes will walk them; the expansion that shared them was judged as a
  /// tree within the node budget. A chain of stars, eps and prefix forms,
  /// which an expansion makes as long as the depth limit, is walked by a loop.
  Size size(const Exp* e) {
    uint64_t chain = 0;
    for (; unary(e->kind); e = e->sub()) ++chain;
    Size s = e->kind == ExpKind::Rep ? rep_memo(e).size : plain_size(e);
    return {sat_add(s.nodes, chain), s.depth + chain};
  }

  /// The unrolled form of a tree whose size has been judged.
  const Exp* build(const Exp* e) {
    if (!e->has_rep()) return e;
    if (!unary(e->kind)) return e->kind == ExpKind::Rep ? unrolled_rep(e) : rebuild(e);
    std::vector<const Exp*> chain;
    for (; e->has_rep() && unary(e->kind); e = e->sub()) chain.push_back(e);
    const Exp* r = build(e);
    for (size_t i = chain.size(); i-- > 0;) r = rgast::with_sub(chain[i], r);
    return r;
  }

 private:
  struct Rep {
    Size size;
    const Exp* built;  // null until built
  };

  Rep& rep_memo(const Exp* e) {
    auto it = reps_.find(e);
    if (it == reps_.end()) it = reps_.emplace(e, Rep{rep_size(e), nullptr}).first;
    return it->second;
  }

  const Exp* unrolled_rep(const Exp* e) {
    Rep& r = rep_memo(e);
    if (!r.built) r.built = unrolled(build(e->sub()), e->bounds());
    return r.built;
  }

  Size plain_size(const Exp* e) {
    return size_over(1, e->kids(), [this](const Exp* k) { return size(k); });
  }

  // The shape built by `unrolled`: m copies, then e* or k optional copies
  // (one Eps node each, as walked); a Seq over them when there is more than
  // one. Only that Seq and the Eps or Star under it add levels.
  Size rep_size(const Exp* e) {
    const rgast::RepBounds& b = e->bounds();
    Size x = size(e->sub());
    uint64_t k = optional_copies(b);
    bool star = b.form == RepForm::AtLeast;
    uint64_t wrapped = star ? 1 : k;  // copies under a Star or an Eps
    Size r{sat_add(sat_mul(b.min, x.nodes), sat_mul(wrapped, sat_add(x.nodes, 1))),
           wrapped ? x.depth + 1 : x.depth};
    if (sat_add(b.min, wrapped) > 1) {
      r.nodes = sat_add(r.nodes, 1);
      r.depth += 1;
    }
    return r;
  }

  /// A Seq or Union with its members unrolled.
  const Exp* rebuild(const Exp* e) {
    if (e->kind != ExpKind::Seq && e->kind != ExpKind::Union)
      throw std::logic_error("unroll: bad node");
    std::vector<const Exp*> kids;
    kids.reserve(e->kids().size());
    for (const Exp* k : e->kids()) kids.push_back(build(k));
    return rgast::with_kids(e, kids);
  }

  /// The repetition of the (already unrolled) operand x, every copy being x
  /// itself and every optional copy one shared eps(x).
  static const Exp* unrolled(const Exp* x, const rgast::RepBounds& b) {
    std::vector<const Exp*> members(b.min, x);
    if (b.form == RepForm::AtLeast) {
      members.push_back(rgast::mk_star(x));
    } else if (uint64_t k = optional_copies(b); k > 0) {
      members.insert(members.end(), k, rgast::mk_eps(x));
    }
    if (members.empty()) throw std::logic_error("unroll: empty repetition");
    return members.size() == 1 ? members[0] : rgast::mk_seq(members);
  }

  std::unordered_map<const Exp*, Rep> reps_;
};

}  // namespace

const Exp* unroll(const Exp* e, std::string_view lang) {
  if (!e->has_rep()) return e;
  Unroller u;
  // The bounds never deepen the result; a repetition unrolls at most one
  // level deeper than written (e{1,2} is e . eps(e)), so only a source nested
  // close to the parser's limit is refused as too deep.
  check_limits(
      u.size(e), kMaxExpandedNodes,
      [lang] { return "unrolling of the repetitions in " + std::string(lang); },
      Refusal::NestsTooDeep);
  return u.build(e);
}

}  // namespace compile
