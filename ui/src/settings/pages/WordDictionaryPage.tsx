// Settings "Word Dictionary": names, terms and phrases the transcription should recognise.
import { servicePath, type NetworkRequester } from '../../network/NetworkRequester';
import { SettingsList } from './SettingsList';
import { text, useRequester, useServiceList, type Reader } from './serviceData';

interface Word {
  id: string;
  word: string;
}

const readWord: Reader<Word> = (r) => {
  const id = text(r.id);
  const word = text(r.word) ?? text(r.text);
  return id && word ? { id, word } : null;
};

export const MAX_WORD_LENGTH = 100;

export function validateWord(value: string): string | null {
  if (!value) return 'Enter a word or phrase';
  if (value.length > MAX_WORD_LENGTH) return `Keep it under ${MAX_WORD_LENGTH + 1} characters`;
  return null;
}

export function WordDictionaryPage({ requester }: { requester?: NetworkRequester }) {
  const req = useRequester(requester);
  const words = useServiceList(req, '/api/v1/word-dictionary', readWord);
  return (
    <div className="stack" data-testid="word-dictionary">
      <h1>Word Dictionary</h1>
      <p className="muted">Names, product terms and jargon that Velkin should spell the way you do.</p>
      <SettingsList
        name="Words"
        answer={words}
        loadFailure="Failed to load your word dictionary"
        empty="Your dictionary is empty. Add the words Velkin gets wrong."
        keyOf={(w) => w.id}
        describe={(w) => <strong>{w.word}</strong>}
        actions={[
          {
            label: 'Remove',
            run: (w) => req.delete(servicePath`/api/v1/word-dictionary/${w.id}`),
            failure: 'Failed to remove the word',
            success: 'Word removed',
          },
        ]}
        add={{
          label: 'Word or phrase',
          placeholder: 'e.g. Kubernetes',
          button: 'Add',
          validate: validateWord,
          submit: (word) => req.post('/api/v1/word-dictionary', { body: { word } }),
          failure: 'Failed to add the word',
          success: 'Word added',
        }}
      />
    </div>
  );
}
