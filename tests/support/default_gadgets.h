#pragma once
// A FakeGadgets holding what a first start shows: every text field with its
// built-in text, the check boxes and radio buttons in their start states.

#include "tests/support/fake_gadgets.h"

namespace qv::test {

FakeGadgets defaultGadgets();

}  // namespace qv::test
