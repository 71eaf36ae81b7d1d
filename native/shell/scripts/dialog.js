// alert becomes a native message dialog; confirm a native confirmation whose
// answer arrives asynchronously (a promise of true or false).
(function () {
  'use strict';
  window.alert = function (message) {
    window.__VARNU_HOST__.invoke('plugin:dialog|message', { message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return window.__VARNU_HOST__.invoke('plugin:dialog|confirm', { message: String(message) });
  };
})();
