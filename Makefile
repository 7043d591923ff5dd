# vantrel-pet: `make run` starts the pet against the local reference pet service,
# `make test` runs every test suite, `make package` builds the Debian package
# (build/package/vantrel-pet_VERSION_ARCH.deb), `make windows` cross-builds the Windows program
# (build/windows/vantrel-pet.exe), `make screenshots` takes the README's pictures again
# (docs/screenshots). All install what is missing first.
SHELL := /bin/bash
BUILD_TYPE ?= RelWithDebInfo
# The cloud pet service's MCP endpoint, for the web and the host build alike; empty: the default
# both take from build-settings.json.
CLOUD_ENDPOINT ?=
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
WINDOWS_BUILD_TYPE ?= Release

.PHONY: all deps web service host build package windows package-windows run screenshots test test-package test-host test-web test-service test-browser test-desktop test-install test-windows fuzz clean

all: build

deps:
	scripts/install-deps

web: deps
	VITE_CLOUD_ENDPOINT=$(CLOUD_ENDPOINT) npm run build:web

service: deps
	npm run build -w service
	npm run bundle -w service

host: web
	cmake -S . -B build/cmake -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVANTREL_CLOUD_ENDPOINT=$(CLOUD_ENDPOINT) >/dev/null
	cmake --build build/cmake -j $(JOBS)

build: host service

package: build
	scripts/stage-service build/service-tree
	cmake -S . -B build/cmake -DVANTREL_SERVICE_TREE=$(CURDIR)/build/service-tree >/dev/null
	cmake --build build/cmake -j $(JOBS)
	rm -f build/package/vantrel-pet_*.deb
	cpack --config build/cmake/CPackConfig.cmake -B $(CURDIR)/build/package

# The Windows program, cross-built with mingw-w64: libcurl and Brotli from Debian's sources, the
# asset packer for this machine, then the program and its tests for Windows, and beside the
# program Node.js for Windows with the pet service.
windows: web service
	scripts/build-windows-deps
	cmake -S host/tools -B build/tools -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build/tools -j $(JOBS)
	cmake -S . -B build/windows/cmake -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake \
	  -DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) -DVANTREL_CLOUD_ENDPOINT=$(CLOUD_ENDPOINT) \
	  -DVANTREL_PACK_ASSETS=$(CURDIR)/build/tools/pack_assets -DVANTREL_OUTPUT_DIR=$(CURDIR)/build/windows \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/tests/windows/wine >/dev/null
	cmake --build build/windows/cmake -j $(JOBS)
	scripts/stage-windows-service --bundle build/service/vantrel-pet-service.mjs build/windows

# The Windows installer, per user, no administrator rights (NSIS, packaging/windows/vantrel-pet.nsi):
# build/windows/vantrel-pet-VERSION-windows-x64-installer.exe, from what `make windows` put there.
package-windows: windows
	version=$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/windows/cmake/CMakeCache.txt) && \
	rm -f build/windows/vantrel-pet-*-windows-x64-installer.exe && \
	makensis -V2 -DVERSION=$$version -DSOURCE=$(CURDIR)/build/windows \
	  -DOUTFILE=$(CURDIR)/build/windows/vantrel-pet-$$version-windows-x64-installer.exe packaging/windows/vantrel-pet.nsi

run: build
	scripts/run

screenshots: build
	scripts/take-screenshots

test: build package package-windows
	scripts/run-tests

test-host: build
	scripts/run-tests host
test-web: build
	scripts/run-tests web
test-service: build
	scripts/run-tests service
test-browser: build
	scripts/run-tests browser
test-desktop: build
	scripts/run-tests desktop
test-package: package
	scripts/run-tests package
test-install: package
	scripts/run-tests install
test-windows: windows
	scripts/run-tests windows

# libFuzzer targets (clang), each run for FUZZ_SECONDS from the seed corpus in host/fuzz/corpus.
fuzz: deps
	JOBS=$(JOBS) scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build service/dist
