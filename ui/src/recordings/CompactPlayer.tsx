// The compact player of the recording detail: play and pause, the position and a seek bar. The
// audio is found when the user first presses play (the local file, else a presigned address).
import { useEffect, useRef, useState } from 'react';
import { NetworkRequesterError, type NetworkRequester } from '../network/NetworkRequester';
import { friendlyErrorText } from '../network/friendlyError';
import { audioStore } from '../recording/desktopAudioFiles';
import type { Recording } from './model';
import { formatDuration } from './model';
import { resolveAudioSource, type AudioSource, type LocalAudio } from './audioSource';

export const NO_AUDIO_TEXT = 'No audio has been uploaded for this recording yet.';

export interface CompactPlayerProps {
  recording: Pick<Recording, 'id' | 'cloudUrl' | 'duration'>;
  requester: NetworkRequester;
  local?: LocalAudio | null;
}

export function CompactPlayer({ recording, requester, local }: CompactPlayerProps) {
  const audio = useRef<HTMLAudioElement>(null);
  const source = useRef<AudioSource | null>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [finding, setFinding] = useState(false);
  const [position, setPosition] = useState(0);
  const [length, setLength] = useState(recording.duration);
  const [error, setError] = useState<string | null>(null);

  // A new recording starts over; an address made for a local file is freed when left.
  useEffect(() => {
    setSrc(null);
    setPlaying(false);
    setPosition(0);
    setError(null);
    setLength(recording.duration);
    return () => {
      source.current?.release();
      source.current = null;
    };
  }, [recording.id, recording.duration]);

  const play = async () => {
    const el = audio.current;
    if (!el) return;
    setError(null);
    if (!source.current) {
      setFinding(true);
      try {
        source.current = await resolveAudioSource(recording, { local: local === undefined ? audioStore() : local, requester });
        setSrc(source.current.url);
        el.src = source.current.url;
      } catch (err) {
        const missing = err instanceof NetworkRequesterError && err.status === 404;
        setError(missing ? NO_AUDIO_TEXT : friendlyErrorText(err, 'Failed to load the audio'));
        return;
      } finally {
        setFinding(false);
      }
    }
    try {
      await el.play();
    } catch (err) {
      setError(friendlyErrorText(err, 'Failed to play the audio'));
    }
  };

  return (
    <div className="rec-player" data-testid="compact-player" data-source={source.current ? (source.current.local ? 'local' : 'service') : undefined}>
      <audio
        ref={audio}
        preload="none"
        data-src={src ?? undefined}
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onTimeUpdate={(e) => setPosition(e.currentTarget.currentTime)}
        onLoadedMetadata={(e) => Number.isFinite(e.currentTarget.duration) && setLength(e.currentTarget.duration)}
        onError={() => src && setError('This audio cannot be played.')}
      />
      <button className="primary" onClick={() => (playing ? audio.current?.pause() : void play())} disabled={finding} aria-label={playing ? 'Pause' : 'Play'}>
        {finding ? '…' : playing ? 'Pause' : 'Play'}
      </button>
      <input
        type="range"
        aria-label="Position"
        min={0}
        max={Math.max(length, 0.001)}
        step={0.1}
        value={Math.min(position, length)}
        disabled={!src}
        onChange={(e) => {
          const t = Number(e.currentTarget.value);
          if (audio.current) audio.current.currentTime = t;
          setPosition(t);
        }}
      />
      <span className="muted rec-time">
        {formatDuration(position)} / {formatDuration(length)}
      </span>
      {error && (
        <span role="alert" className="error">
          {error}
        </span>
      )}
    </div>
  );
}
