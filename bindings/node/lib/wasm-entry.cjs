"use strict";
// The WebAssembly build in Node, whether or not the addon would load:
// "vorlamint/wasm".
const { makeApi } = require("./core.cjs");
const { loadWasm } = require("./wasm-node.cjs");

async function init() {}
function initSync() {}

module.exports = { ...makeApi(loadWasm), init, initSync };
