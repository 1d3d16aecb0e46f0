// Shared set-up of the check and compiler tests: parse and check a source
// text with fresh process state, and render grammars and nodes as text.
#pragma once

#include <string>
#include <string_view>

#include "check.h"
#include "compileCausal.h"
#include "compileExpand.h"
#include "compileGrammar.h"
#include "compileImply.h"
#include "compileLimits.h"
#include "compileLustre.h"
#include "compileModular.h"
#include "compileMono.h"
#include "compileNorm.h"
#include "compilePrepare.h"
#include "compileRepeat.h"
#include "kit/chan.h"
#include "kit/lexeme.h"
#include "parsers.h"

namespace compile_test {

/// Parses and checks `text` (which must outlive the tree) after resetting
/// every table that a previous test may have filled. The list checked is
/// kept until the next load, since the check's tables point into it.
inline rgast::DeclList load(std::string_view text) {
  kit::lexeme::reset();
  check::reset();
  compile::reset();
  static rgast::DeclList kept;
  kept = parsers::read_rg_text(text);
  check::doit(kept);
  return kept;
}

inline const rgast::Exp* body(std::string_view lang) { return check::language_def(lang); }

/// The `dump_lrg` text of the language's body as declared.
inline std::string lrg_text(std::string_view lang) {
  kit::Chan c;
  compile::dump_lrg(c, compile::lrg_of_exp(body(lang)));
  c.flush();
  return c.str();
}

/// Both nodes of every language of the source, prepared as the driver does
/// without "-expand": repetitions unrolled, normalised unless `norm` is false.
inline std::string lustre_of(const rgast::DeclList& decls, bool norm = true) {
  kit::Chan c;
  for (const rgast::Decl& d : decls) {
    if (d.kind != rgast::DeclKind::Language) continue;
    std::string_view name = srcinfo::text(d.language.name);
    {
      rgast::ArenaScope scope(compile::lang_arena());
      const rgast::Exp* e = compile::unroll(d.language.body, name);
      if (norm) e = compile::norm_star(e);
      compile::rg_to_lustre(c, compile::NodePrefix{}, name, check::domain_list(check::domain_of_language(name)),
                            e);
    }
    compile::reset_lang();
  }
  c.flush();
  return c.str();
}

}  // namespace compile_test
