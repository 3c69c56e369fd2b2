import './app.css';

import { mount } from 'svelte';

import App from './App.svelte';
import { windowLabel } from './ipc';

const target = document.getElementById('app');
if (target) mount(App, { target, props: { label: windowLabel() } });
