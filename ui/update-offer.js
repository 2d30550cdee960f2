// What the update window and the settings page's update dock both read from
// the native side: the UpdateInfo of a reply or an event, the text of a
// refusal, and one check for a new version.
(function () {
  'use strict';

  var GENERIC_ERROR = 'Algo deu errado. Tente novamente.';

  function tr(text, vars) {
    return typeof window.tt === 'function' ? window.tt(text, vars) : text;
  }

  function errorText(err) {
    if (typeof err === 'string' && err) return err;
    if (err && typeof err === 'object' && typeof err.message === 'string' && err.message) return err.message;
    return tr(GENERIC_ERROR);
  }

  // An UpdateInfo from a reply or an event, with every member of the type it
  // should have; anything else reads as none.
  function readInfo(v) {
    if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
    var text = function (x) { return typeof x === 'string' ? x : ''; };
    return {
      channel: text(v.channel),
      available: v.available === true,
      currentVersion: text(v.currentVersion),
      version: text(v.version),
      notes: text(v.notes),
      storeUrl: typeof v.storeUrl === 'string' && v.storeUrl ? v.storeUrl : null
    };
  }

  // Asks the native side through `invoke`; a reply that is no UpdateInfo
  // fails with the generic text.
  function check(invoke) {
    return invoke('updates_check').then(function (reply) {
      var found = readInfo(reply);
      if (!found) throw { message: tr(GENERIC_ERROR) };
      return found;
    });
  }

  window.UpdateOffer = { readInfo: readInfo, errorText: errorText, check: check };
})();
