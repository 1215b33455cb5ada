// The one installed backend.
#include "platform/machine.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {
// Not owned: nothing here deletes it, and passing null to installMachine leaves no machine
// installed.
Machine* installed = nullptr;
}

void installMachine(Machine* m) {
  installed = m;
}

Machine& machine() {
  if (!installed) {
    // A call into the platform layer before a backend exists is a wiring
    // fault of the program or the test; there is nothing sensible to return.
    std::fputs("fatal: platform call with no machine installed (installMachine)\n", stderr);
    std::abort();
  }
  return *installed;
}

bool machineInstalled() {
  return installed != nullptr;
}

// ---- The source registry ----

Machine::~Machine() {
  // Clearing machine_ makes a later release() return at once, so a registration may outlive the
  // machine.
  for (SourceRegistration* r : registrations_) {
    r->machine_ = nullptr;
    r->source_ = nullptr;
  }
  registrations_.clear();
  sources_.clear();
}

bool Machine::isRegistered(const EventSource* s) const {
  for (const EventSource* r : sources_)
    if (r == s) return true;
  return false;
}

SourceRegistration::SourceRegistration(Machine& m, EventSource& s) : machine_(&m), source_(&s) {
  // Both vectors grow together: entry i of registrations_ belongs to entry i of sources_, which
  // release() relies on.
  m.registrations_.push_back(this);
  m.sources_.push_back(&s);
}

// The members start out null, so the release() inside the assignment does nothing here.
SourceRegistration::SourceRegistration(SourceRegistration&& o) noexcept {
  *this = std::move(o);
}

SourceRegistration& SourceRegistration::operator=(SourceRegistration&& o) noexcept {
  if (this == &o) return *this;
  release();
  machine_ = o.machine_;
  source_ = o.source_;
  if (machine_) {
    // The machine holds the address of the registration object, so a move must replace it; doing
    // so in place keeps the index shared with sources_.
    for (SourceRegistration*& r : machine_->registrations_)
      if (r == &o) r = this;
  }
  o.machine_ = nullptr;
  o.source_ = nullptr;
  return *this;
}

void SourceRegistration::release() {
  if (!machine_) return;
  auto& regs = machine_->registrations_;
  for (size_t i = 0; i < regs.size(); ++i) {
    // Matched by registration, not source, so a source registered twice loses only this entry.
    // Releasing the second of A, B, C leaves A, C in both vectors.
    if (regs[i] == this) {
      regs.erase(regs.begin() + static_cast<std::ptrdiff_t>(i));
      machine_->sources_.erase(machine_->sources_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  machine_ = nullptr;
  source_ = nullptr;
}
