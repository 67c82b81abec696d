// factory_fixture.h: the test suites that drive the provider as a host does
// share one loaded provider (linked to the scriptable engine, unscripted) and
// one standard-mode factory of their own, per suite.
#ifndef VOK_TESTS_KRY_PQ_FACTORY_FIXTURE_H
#define VOK_TESTS_KRY_PQ_FACTORY_FIXTURE_H

#include <gtest/gtest.h>

#include "provider_loader.h"

namespace krypqtest {

using providertest::LoadedProvider;
using providertest::TraceCapture;

// The two shapes of the factory's signature operations.
using MakeSigner = VOKKRYSignatureAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKKRYKey&) const;
using MakeVerifier = VOKKRYVerificationAlgorithm* (VOKKRYAlgorithmFactory::*)(const VOKKRYKey&) const;

class LoadedFactory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    provider = new providertest::LoadedProvider(providertest::kTestEngineProvider);
    ASSERT_TRUE(provider->loaded()) << dlerror();
    VOKKRYAttachInfo::JEM info = providertest::settings(false);
    factory = providertest::LoadedProvider::make(info);
    ASSERT_NE(factory, nullptr);
  }
  static void TearDownTestSuite() {
    delete factory;
    factory = nullptr;
    delete provider;
    provider = nullptr;
  }
  static inline providertest::LoadedProvider* provider = nullptr;
  static inline VOKKRYAlgorithmFactory* factory = nullptr;
};

}  // namespace krypqtest

#endif  // VOK_TESTS_KRY_PQ_FACTORY_FIXTURE_H
