import { BridgeStatus } from '../shared/BridgeStatus';
import { mountPage } from '../shared/mountPage';

mountPage(<BridgeStatus windowName="auto-record popup" />, 'popup-root');
