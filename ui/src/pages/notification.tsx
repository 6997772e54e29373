import { BridgeStatus } from '../shared/BridgeStatus';
import { mountPage } from '../shared/mountPage';

mountPage(<BridgeStatus windowName="notification" />, 'notification-root');
