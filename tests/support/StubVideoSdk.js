// A stand-in for the video SDK's `Twilio.Video` global: connect() gives a room with a local
// participant (one audio and, unless turned off, one video track) and the participants the test
// adds. Steered from the test through `window.stubVideo`; `stubConfig` is written in front of this
// file by the server (rejectJoin: the message connect() fails with; participants already there;
// reportUrl: where each event is also sent).
(function () {
  'use strict';

  function Emitter() { this.handlers = {}; }
  Emitter.prototype.on = function (event, handler) {
    (this.handlers[event] = this.handlers[event] || []).push(handler);
    return this;
  };
  Emitter.prototype.emit = function (event) {
    const args = Array.prototype.slice.call(arguments, 1);
    (this.handlers[event] || []).slice().forEach(function (h) { h.apply(null, args); });
  };
  function inherit(Child) { Child.prototype = Object.create(Emitter.prototype); Child.prototype.constructor = Child; }

  const log = [];
  const tracksById = {};
  const config = (typeof stubConfig === 'object' && stubConfig) || {};

  // What the page did to the room, also told to the server (it outlives the page).
  function record(event) {
    log.push(event);
    if (config.reportUrl) navigator.sendBeacon(config.reportUrl, event);
  }

  function Track(owner, kind) {
    this.kind = kind;
    this.name = owner + '-' + kind;
    this.isEnabled = true;
    this.elements = [];
    tracksById[this.name] = this;
  }
  Track.prototype.attach = function () {
    const element = document.createElement(this.kind === 'video' ? 'video' : 'audio');
    element.setAttribute('data-track', this.name);
    if (this.kind === 'video') {
      element.style.background = 'linear-gradient(135deg, #2b5876, #4e4376)';
    }
    this.elements.push(element);
    record('attach ' + this.name);
    return element;
  };
  Track.prototype.detach = function () {
    const out = this.elements;
    this.elements = [];
    return out;
  };
  Track.prototype.enable = function (enabled) {
    this.isEnabled = enabled !== false;
    record((this.isEnabled ? 'enable ' : 'disable ') + this.name);
    return this;
  };
  Track.prototype.disable = function () { return this.enable(false); };

  function Publication(track) {
    this.track = track;
    this.kind = track.kind;
    this.trackName = track.name;
    this.isSubscribed = true;
  }

  function Participant(identity, kinds) {
    Emitter.call(this);
    this.identity = identity;
    this.sid = 'PA-' + identity;
    this.tracks = new Map();
    this.audioTracks = new Map();
    this.videoTracks = new Map();
    const self = this;
    kinds.forEach(function (kind) { self.addTrack(kind); });
  }
  inherit(Participant);
  Participant.prototype.addTrack = function (kind) {
    const publication = new Publication(new Track(this.identity, kind));
    this.tracks.set(publication.trackName, publication);
    (kind === 'video' ? this.videoTracks : this.audioTracks).set(publication.trackName, publication);
    return publication;
  };

  function Room(name, localKinds) {
    Emitter.call(this);
    this.name = name;
    this.sid = 'RM-stub';
    this.state = 'connected';
    this.localParticipant = new Participant('local', localKinds);
    this.participants = new Map();
  }
  inherit(Room);
  Room.prototype.disconnect = function () {
    if (this.state === 'disconnected') return this;
    this.state = 'disconnected';
    record('disconnect');
    this.emit('disconnected', this);
    return this;
  };

  let room = null;

  window.Twilio = {
    Video: {
      version: '2.28.1',
      connect: function (token, options) {
        options = options || {};
        record('connect ' + options.name);
        window.stubVideo.connectOptions = JSON.parse(JSON.stringify(options));
        window.stubVideo.connectToken = token;
        if (config.rejectJoin) {
          return Promise.reject(new Error(config.rejectJoin));
        }
        const kinds = [];
        if (options.audio !== false) kinds.push('audio');
        if (options.video) kinds.push('video');
        room = new Room(options.name, kinds);
        (config.participants || []).forEach(function (p) {
          room.participants.set(p.identity, new Participant(p.identity, p.kinds));
        });
        return Promise.resolve(room);
      }
    }
  };

  window.stubVideo = {
    log: log,
    room: function () { return room; },
    track: function (name) { return tracksById[name] || null; },
    // A participant with these track kinds joins and each track is announced as subscribed.
    join: function (identity, kinds) {
      if (!room) return false;
      const participant = new Participant(identity, []);
      room.participants.set(identity, participant);
      room.emit('participantConnected', participant);
      (kinds || ['audio', 'video']).forEach(function (kind) {
        const publication = participant.addTrack(kind);
        participant.emit('trackSubscribed', publication.track);
      });
      return true;
    },
    leave: function (identity) {
      if (!room || !room.participants.has(identity)) return false;
      const participant = room.participants.get(identity);
      room.participants.delete(identity);
      participant.tracks.forEach(function (publication) {
        participant.emit('trackUnsubscribed', publication.track);
      });
      room.emit('participantDisconnected', participant);
      return true;
    }
  };
})();
