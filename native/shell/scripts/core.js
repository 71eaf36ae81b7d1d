// Defines the one global host object before the page's own scripts run.
(function () {
  'use strict';
  if (window.__VARNU_HOST__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.varnu;
  var listeners = new Map();
  var nextHandler = 1;

  function invoke(name, args) {
    if (!channel) return Promise.reject('host bridge unavailable');
    var message;
    try {
      message = JSON.stringify({ command: String(name), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject('arguments are not serialisable: ' + e);
    }
    return channel.postMessage(message).then(function (reply) {
      var answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  }

  function listen(event, handler) {
    var name = String(event);
    var id = nextHandler++;
    var set = listeners.get(name);
    if (!set) {
      set = new Map();
      listeners.set(name, set);
    }
    set.set(id, handler);
    return invoke('plugin:event|listen', { event: name, handler: id }).then(function (hostId) {
      return function unlisten() {
        var s = listeners.get(name);
        if (s && s.delete(id) && s.size === 0) listeners.delete(name);
        return invoke('plugin:event|unlisten', { event: name, eventId: hostId }).catch(function () {});
      };
    }, function (error) {
      set.delete(id);
      throw error;
    });
  }

  // Called by the host with a batch of [event, payload] pairs, in emission order.
  function deliver(batch) {
    for (var i = 0; i < batch.length; i++) {
      var set = listeners.get(batch[i][0]);
      if (!set) continue;
      var handlers = Array.from(set.values());
      for (var j = 0; j < handlers.length; j++) {
        try {
          handlers[j](batch[i][1]);
        } catch (e) {
          console.error(e);
        }
      }
    }
  }

  Object.defineProperty(window, '__VARNU_HOST__', {
    value: Object.freeze({ invoke: invoke, listen: listen, __deliver: deliver }),
    writable: false,
    configurable: false,
  });
})();
